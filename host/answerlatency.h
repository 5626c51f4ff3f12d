#ifndef ANSWERLATENCY_H
#define ANSWERLATENCY_H

#include "stores/eventconsumer.h"

#include <QtGlobal>

#include <array>
#include <atomic>
#include <iterator>

// How long answered exchanges took, from the decoded notification to the
// answer handed to the system (ScannerEvent::answerMs), in buckets:
// the answer's protocol pause (0.5 s) is part of it. Counted on the event
// thread with relaxed atomics only, so an answer never waits for it; read
// from any thread. Wall-clock milliseconds: a clock step shows as 0 or as a
// long exchange.
class AnswerLatency : public EventConsumer
{
public:
    // Upper bounds of the buckets in seconds, around the pause; the last
    // bucket takes the rest.
    static constexpr double Bounds[] = {0.1, 0.25, 0.5, 0.51, 0.55, 0.6, 0.75, 1.0, 2.5, 5.0, 10.0};
    static constexpr int BucketCount = int(std::size(Bounds)) + 1;

    struct Snapshot
    {
        std::array<quint64, BucketCount> buckets {}; // each bucket alone, not cumulative
        quint64 count = 0;
        quint64 sumMs = 0;
    };

    void answerDecided(const ScannerEvent &) override {}
    void answerDone(const ScannerEvent &event) override;

    // One answer of `ms` milliseconds.
    void observe(qint64 ms);
    Snapshot snapshot() const;

private:
    std::array<std::atomic<quint64>, BucketCount> buckets {};
    std::atomic<quint64> sumMs {0};
};

#endif // ANSWERLATENCY_H
