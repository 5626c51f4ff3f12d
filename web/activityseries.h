#ifndef ACTIVITYSERIES_H
#define ACTIVITYSERIES_H

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QVector>

struct ScannerEvent;

// What the server did in each of the last 60 minutes: the exchanges, the
// failed ones among them, and the answer times of the answered ones (as
// the metrics' histogram takes them, ScannerEvent::answerMs). An event
// counts in the minute of its `received` time. On the Qt thread; the
// memory is bounded by the minutes and the distinct answer times in each.
class ActivitySeries
{
public:
    static constexpr int Minutes = 60;

    void add(const ScannerEvent &event);
    // {"minutes": [{"start", "events", "failed", "latency_ms"}]}: the 60
    // minutes up to the one that holds `now`, oldest first, empty ones
    // too. latency_ms is {"median", "p99", "max"} (nearest rank), null in a
    // minute without an answered exchange.
    QJsonObject json(const QDateTime &now) const;

private:
    struct Minute
    {
        qint64 number = -1; // minutes since the epoch; -1: unused
        qint64 events = 0;
        qint64 failed = 0;
        QMap<qint64, qint64> answerMs; // answer time → how many took it
    };

    QVector<Minute> minutes = QVector<Minute>(Minutes);
};

#endif // ACTIVITYSERIES_H
