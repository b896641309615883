#pragma once
// Another program's text as a test scripts it: pieces with edges where the
// test wants them, a number of empty waits before each, and an end or a
// failure.
#include <QByteArray>
#include <QString>
#include <deque>
#include <memory>
#include <utility>

#include "platform/clipboard/TClipboardTextStream.h"

class TScriptedTextSource : public TClipboardTextSource {
  public:
    struct TStep {
        QByteArray piece;
        int waitsBefore = 0;
    };
    TScriptedTextSource(std::deque<TStep> steps, TEncoding encoding = teUtf8, QString failure = {})
        : steps_(std::move(steps)), encoding_(encoding), failure_(std::move(failure)) {}

    TEncoding Encoding() const override { return encoding_; }
    TNext Next(QByteArray& piece, int) override {
        if (steps_.empty())
            return failure_.isEmpty() ? tnEnd : tnError;
        if (steps_.front().waitsBefore > 0) {
            --steps_.front().waitsBefore;
            ++waited_;
            return tnWaiting;
        }
        piece = std::move(steps_.front().piece);
        steps_.pop_front();
        return tnPiece;
    }
    QString ErrorString() const override { return failure_; }
    int Waited() const { return waited_; }

    // The bytes cut into pieces at the given offsets.
    static std::deque<TStep> Cut(const QByteArray& bytes, std::initializer_list<qsizetype> at,
                                 int waitsBefore = 0) {
        std::deque<TStep> steps;
        qsizetype from = 0;
        for (qsizetype edge : at) {
            steps.push_back({bytes.mid(from, edge - from), waitsBefore});
            from = edge;
        }
        steps.push_back({bytes.mid(from), waitsBefore});
        return steps;
    }

  private:
    std::deque<TStep> steps_;
    TEncoding encoding_;
    QString failure_;
    int waited_ = 0;
};

// Reads a sequential stream to its end or failure as a reader does: waits
// while it has nothing yet. Returns false on failure.
inline bool ReadArriving(QIODevice& stream, QByteArray& read, int chunk = 7) {
    while (!stream.atEnd()) {
        QByteArray part(chunk, Qt::Uninitialized);
        const qint64 got = stream.read(part.data(), chunk);
        if (got < 0)
            return false;
        if (got == 0)
            stream.waitForReadyRead(10);
        read += part.left(got);
    }
    return true;
}
