// The history's spool file read back after a kill, a full disk or any
// damage: reading never fails, accounts for every byte it did not take as a
// record, and what it took is written and read back as itself.
#include "fuzzcheck.h"
#include "history/historyspool.h"

#include <QByteArray>

#include <cstdint>

namespace {

bool sameChange(const HistoryChange &a, const HistoryChange &b)
{
    return a.kind == b.kind && a.answerKnown == b.answerKnown && a.event == b.event;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    qint64 skipped = -1;
    const QVector<HistoryChange> changes = HistorySpool::decode(bytes, skipped);
    FUZZ_CHECK(skipped >= 0 && skipped <= bytes.size());
    FUZZ_CHECK(changes.isEmpty() || skipped < bytes.size());
    FUZZ_CHECK(changes.size() <= bytes.size() / 10);

    QByteArray again;
    for (const HistoryChange &change : changes) {
        FUZZ_CHECK(change.kind == HistoryChange::NewRow || change.kind == HistoryChange::AnswerOutcome);
        FUZZ_CHECK(int(change.event.result) < EventResultCount && change.event.exchanges >= 1);
        again.append(HistorySpool::encode(change));
    }
    qint64 skippedAgain = -1;
    const QVector<HistoryChange> back = HistorySpool::decode(again, skippedAgain);
    FUZZ_CHECK(skippedAgain == 0 && back.size() == changes.size());
    for (int i = 0; i < back.size(); ++i)
        FUZZ_CHECK(sameChange(back.at(i), changes.at(i)));

    // A record torn by a kill in mid-write costs only itself.
    if (!again.isEmpty()) {
        const QByteArray torn = again + again.left(again.size() - 1);
        const QVector<HistoryChange> kept = HistorySpool::decode(torn, skippedAgain);
        FUZZ_CHECK(kept.size() >= 2 * changes.size() - 1 && skippedAgain > 0);
        for (int i = 0; i < changes.size(); ++i)
            FUZZ_CHECK(sameChange(kept.at(i), changes.at(i)));
    }
    return 0;
}
