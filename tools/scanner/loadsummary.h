#ifndef LOADSUMMARY_H
#define LOADSUMMARY_H

#include "tools/scanner/scannerexchange.h"

#include <QString>
#include <QVector>

// Counts and latencies of a load run. Latencies are those of the answered
// events only, from the connect to the end of the answer.
class LoadSummary
{
public:
    void add(const ExchangeResult &result);
    void merge(const LoadSummary &other);
    void setWallSeconds(double seconds) { wall = seconds; }

    int sent() const { return sentCount; }
    int answered() const { return answeredCount; }
    int closed() const { return closedCount; }
    int timeouts() const { return timeoutCount; }
    int malformed() const { return malformedCount; }

    // Nearest-rank percentile of the answered latencies in milliseconds
    // (0 gives the minimum, 50 the median, 100 the maximum); -1 when
    // nothing was answered.
    double latencyPercentileMs(double percent) const;

    // One JSON object in a fixed shape, keys in this order, for scripts:
    // {"sent":N,"answered":A,"closed":C,"timeouts":T,"malformed":M,
    //  "latency_ms":{"min":..,"median":..,"p90":..,"p99":..,"max":..},"wall_s":..}
    // Latencies are null when nothing was answered.
    QString toJson() const;
    QStringList toText() const;

private:
    int sentCount = 0;
    int answeredCount = 0;
    int closedCount = 0;
    int timeoutCount = 0;
    int malformedCount = 0;
    double wall = 0;
    mutable QVector<qint64> latenciesNs;
    mutable bool sorted = true;
};

#endif // LOADSUMMARY_H
