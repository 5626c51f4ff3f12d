/*
 * Sorts each answer's duration into one bucket and copies the counters out on request.
 */
#include "host/answerlatency.h"
#include "stores/scannerevent.h"

void AnswerLatency::answerDone(const ScannerEvent &event)
{
    if (event.result == EventResult::Answered && event.answerMs >= 0)
        observe(event.answerMs);
}

void AnswerLatency::observe(qint64 ms)
{
    ms = qMax<qint64>(ms, 0);
    int bucket = 0;
    // Adding 0.5 before the cast rounds the bound to whole milliseconds: 0.51 gives 510, so 510 ms
    // stays in that bucket and 511 moves on.
    while (bucket < BucketCount - 1 && ms > qint64(Bounds[bucket] * 1000 + 0.5))
        ++bucket;
    buckets[bucket].fetch_add(1, std::memory_order_relaxed);
    sumMs.fetch_add(quint64(ms), std::memory_order_relaxed);
}

AnswerLatency::Snapshot AnswerLatency::snapshot() const
{
    Snapshot now;
    for (int i = 0; i < BucketCount; ++i) {
        now.buckets[i] = buckets[i].load(std::memory_order_relaxed);
        now.count += now.buckets[i];
    }
    now.sumMs = sumMs.load(std::memory_order_relaxed);
    return now;
}
