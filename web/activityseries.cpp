/*
 * Counts scanner events per minute in a ring of slots and turns the ring into JSON. `add` picks
 * the slot from the event's received time, and `json` walks the minutes up to `now` and looks up
 * the same slots. Nothing clears old minutes on a timer: each slot carries its minute number,
 * which both methods compare before they rely on its figures.
 */
#include "web/activityseries.h"
#include "stores/scannerevent.h"

#include <QJsonArray>

#include <cmath>

namespace {

constexpr qint64 MinuteMs = 60 * 1000;

// Rounds down before the epoch too, where plain division would round towards zero: -1 ms gives
// -60000 / 60000 = -1, not 0.
qint64 minuteOf(const QDateTime &time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    return ms >= 0 ? ms / MinuteMs : (ms - MinuteMs + 1) / MinuteMs;
}

int slotOf(qint64 minute)
{
    // `%` keeps the sign, so minute -1 gives -1, then 59, a valid index.
    const int count = ActivitySeries::Minutes;
    return int(((minute % count) + count) % count);
}

// The smallest time that at least `share` of the `count` answers took.
qint64 nearestRank(const QMap<qint64, qint64> &answerMs, qint64 count, double share)
{
    // With 10 ms taken once and 20 ms twice, the median's rank is ceil(1.5) = 2; `seen` goes 1, 3,
    // so 20 is returned. The map must not be empty.
    const qint64 rank = qMax<qint64>(1, qint64(std::ceil(share * double(count))));
    qint64 seen = 0;
    for (auto it = answerMs.cbegin(); it != answerMs.cend(); ++it) {
        seen += it.value();
        if (seen >= rank)
            return it.key();
    }
    return answerMs.lastKey();
}

} // namespace

void ActivitySeries::add(const ScannerEvent &event)
{
    if (!event.received.isValid())
        return;
    const qint64 number = minuteOf(event.received);
    Minute &minute = minutes[slotOf(number)];
    // A slot holds one minute: a new one takes it over. Only a step of the
    // system clock brings an event of another hour, and then "now" stepped too.
    if (number != minute.number)
        minute = Minute{number, 0, 0, {}};
    // An event counts as at least one exchange, yet adds at most one answer time below.
    const qint64 exchanges = qMax(1, event.exchanges);
    minute.events += exchanges;
    if (!isGoodResult(event.result))
        minute.failed += exchanges;
    if (event.result == EventResult::Answered && event.answerMs >= 0)
        ++minute.answerMs[event.answerMs];
}

QJsonObject ActivitySeries::json(const QDateTime &now) const
{
    const qint64 last = minuteOf(now);
    QJsonArray list;
    for (qint64 number = last - Minutes + 1; number <= last; ++number) {
        const Minute &minute = minutes.at(slotOf(number));
        // A slot untouched this hour still has an older minute's figures; those are shown as
        // zeros.
        const bool held = minute.number == number;
        QJsonValue latency;
        if (held && !minute.answerMs.isEmpty()) {
            qint64 count = 0;
            for (const qint64 times : minute.answerMs)
                count += times;
            latency = QJsonObject{{QStringLiteral("median"), double(nearestRank(minute.answerMs, count, 0.5))},
                                  {QStringLiteral("p99"), double(nearestRank(minute.answerMs, count, 0.99))},
                                  {QStringLiteral("max"), double(minute.answerMs.lastKey())}};
        }
        list.append(QJsonObject{
            {QStringLiteral("start"),
             QDateTime::fromMSecsSinceEpoch(number * MinuteMs, Qt::UTC).toString(Qt::ISODate)},
            {QStringLiteral("events"), double(held ? minute.events : 0)},
            {QStringLiteral("failed"), double(held ? minute.failed : 0)},
            {QStringLiteral("latency_ms"), latency},
        });
    }
    return {{QStringLiteral("minutes"), list}};
}
