#include "tools/scanner/loadsummary.h"

#include <algorithm>
#include <cmath>

namespace {

struct NamedPercentile
{
    const char *name;
    double percent;
};

const NamedPercentile reportedPercentiles[] = {
    { "min", 0 }, { "median", 50 }, { "p90", 90 }, { "p99", 99 }, { "max", 100 },
};

QString milliseconds(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

void LoadSummary::add(const ExchangeResult &result)
{
    ++sentCount;
    switch (result.outcome) {
    case ExchangeResult::Answered:
        ++answeredCount;
        latenciesNs.append(result.roundTripNs);
        sorted = false;
        break;
    case ExchangeResult::Closed:
        ++closedCount;
        break;
    case ExchangeResult::TimedOut:
        ++timeoutCount;
        break;
    case ExchangeResult::Malformed:
        ++malformedCount;
        break;
    }
}

void LoadSummary::merge(const LoadSummary &other)
{
    sentCount += other.sentCount;
    answeredCount += other.answeredCount;
    closedCount += other.closedCount;
    timeoutCount += other.timeoutCount;
    malformedCount += other.malformedCount;
    latenciesNs += other.latenciesNs;
    // Two sorted lists put end to end are not sorted as a whole (5, 9 and 3, 7), so only an empty
    // result still counts as sorted.
    sorted = latenciesNs.isEmpty();
}

double LoadSummary::latencyPercentileMs(double percent) const
{
    if (latenciesNs.isEmpty())
        return -1;
    // Sorting changes mutable members inside a const method, so two threads must not ask the same
    // summary for percentiles at once.
    if (!sorted) {
        std::sort(latenciesNs.begin(), latenciesNs.end());
        sorted = true;
    }
    const int count = latenciesNs.size();
    // With 10 latencies, 90 gives rank 9 and 99 gives ceil(9.9) = 10, the largest. Percent 0 gives
    // rank 0, which the clamp lifts to 1, the smallest.
    const int rank = qBound(1, int(std::ceil(percent / 100.0 * count)), count);
    return double(latenciesNs.at(rank - 1)) / 1e6;
}

QString LoadSummary::toJson() const
{
    QStringList latencies;
    for (const NamedPercentile &p : reportedPercentiles) {
        const double value = latencyPercentileMs(p.percent);
        latencies.append(QStringLiteral("\"%1\":%2")
                             .arg(QLatin1String(p.name),
                                  value < 0 ? QStringLiteral("null") : milliseconds(value)));
    }
    // Each arg() call fills the lowest place marker left, so the calls must keep the order of the
    // keys.
    return QStringLiteral("{\"sent\":%1,\"answered\":%2,\"closed\":%3,\"timeouts\":%4,"
                          "\"malformed\":%5,\"latency_ms\":{%6},\"wall_s\":%7}")
        .arg(sentCount)
        .arg(answeredCount)
        .arg(closedCount)
        .arg(timeoutCount)
        .arg(malformedCount)
        .arg(latencies.join(QLatin1Char(',')))
        .arg(QString::number(wall, 'f', 3));
}

QStringList LoadSummary::toText() const
{
    QStringList lines;
    lines.append(QStringLiteral("Answered %1, failed %2 (closed %3, timed out %4, malformed %5)")
                     .arg(answeredCount)
                     .arg(sentCount - answeredCount)
                     .arg(closedCount)
                     .arg(timeoutCount)
                     .arg(malformedCount));
    if (latenciesNs.isEmpty()) {
        lines.append(QStringLiteral("Latency: nothing answered"));
    } else {
        QStringList latencies;
        for (const NamedPercentile &p : reportedPercentiles) {
            latencies.append(QStringLiteral("%1 %2").arg(QLatin1String(p.name),
                                                         milliseconds(latencyPercentileMs(p.percent))));
        }
        lines.append(QStringLiteral("Latency ms: ") + latencies.join(QStringLiteral("  ")));
    }
    lines.append(QStringLiteral("Wall time: %1 s").arg(QString::number(wall, 'f', 2)));
    return lines;
}
