#pragma once
// Reads another X client's clipboard text over a connection and a thread of
// our own, piece by piece as the owner sends it. Qt's clipboard gets the
// whole text and then a UTF-16 copy of it before anyone sees a byte; this
// reader holds at most the piece being read and the one after it, and asks
// the owner for more only as the pieces are taken.
#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/clipboard/TClipboardTextStream.h"

struct xcb_connection_t;

class TX11SelectionReader : public TClipboardTextSource {
  public:
    // Asks the owner of the CLIPBOARD selection of the X display in DISPLAY
    // for its text: UTF8_STRING, else text/plain;charset=utf-8, else STRING
    // (Latin-1), else TEXT (in the type the owner answers, COMPOUND_TEXT
    // among them). The asking is done on the transfer's thread, so
    // this returns at once and a wait for the owner is the reader's, as for
    // the pieces: an owner that never answers, or gives no text, fails the
    // transfer with the reason. Nothing when there is no X server or owner,
    // the build has no X support, no thread can start, or the owner is a
    // window of toolkit, a connection of this process whose thread would
    // have to answer.
    static std::unique_ptr<TX11SelectionReader> Start(xcb_connection_t* toolkit = nullptr);
    // Stops the transfer at once.
    ~TX11SelectionReader() override;
    TX11SelectionReader(const TX11SelectionReader&) = delete;
    TX11SelectionReader& operator=(const TX11SelectionReader&) = delete;

    TEncoding Encoding() const override;
    TNext Next(QByteArray& piece, int milliseconds) override;
    QString ErrorString() const override;
    qint64 AnnouncedSize() const override;

    // How long the owner may stay silent while we wait for it before the
    // transfer fails (10 seconds). Settable for tests.
    static int StallTimeout();
    static void SetStallTimeout(int milliseconds);

    struct TState;

  private:
    TX11SelectionReader() = default;
    std::unique_ptr<TState> state_;
};
