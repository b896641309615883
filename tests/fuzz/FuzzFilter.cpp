// Any filter text on a real query of typed, lookup and calculated fields:
// it is taken or refused with the dataset's own error, and parentheses
// around a whole filter change nothing.
#include "platform/core/Exceptions.h"
#include "tests/ExchangeFixture.h"
#include "tests/fuzz/FuzzTargets.h"

namespace {

constexpr int Rows = 6;

struct THarness {
    TExchangeFixture db{Rows};
    TExchangeFixture::TView view = db.MakeView();
};
THarness* harness = nullptr;

// The records the filter lets through, or -1 when the dataset refused it
// (with its message in refusal).
int Count(TQuery* q, const QString& filter, QString* problem, QString* refusal = nullptr) {
    try {
        q->SetFiltered(false);
        q->SetFilter(filter);
        q->SetFiltered(true);
        int count = 0;
        for (q->First(); !q->Eof(); q->Next())
            ++count;
        return count;
    } catch (const EDatabaseError& e) {
        if (refusal)
            *refusal = e.Message();
        return -1;
    } catch (const Exception& e) {
        *problem = QStringLiteral("unexpected error: %1").arg(e.Message());
    } catch (const std::exception& e) {
        *problem = QStringLiteral("foreign exception: %1").arg(QString::fromUtf8(e.what()));
    }
    return -1;
}

QString Run(const std::uint8_t* data, std::size_t size) {
    TQuery* q = harness->view.Query.get();
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString problem;
    const int plain = Count(q, text, &problem);
    if (!problem.isEmpty())
        return problem;
    if (plain > Rows)
        return QStringLiteral("more records than the query has");
    // A blank filter is none; "()" is no filter at all.
    if (plain >= 0 && !text.trimmed().isEmpty()) {
        QString refusal;
        const int wrapped =
            Count(q, QLatin1Char('(') + text + QLatin1Char(')'), &problem, &refusal);
        if (!problem.isEmpty())
            return problem;
        // One level more may pass the nesting limit.
        if (wrapped != plain && !refusal.contains(QLatin1String("nested")))
            return QStringLiteral("(filter) lets %1 records through, the filter %2")
                .arg(wrapped)
                .arg(plain);
    }
    q->SetFiltered(false);
    return {};
}

}  // namespace

const TFuzzTarget FuzzFilter{"filter",
                             [] {
                                 if (!harness)
                                     harness = new THarness;
                             },
                             [] {
                                 delete harness;
                                 harness = nullptr;
                             },
                             Run};
