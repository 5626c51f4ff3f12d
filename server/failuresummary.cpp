/*
 * Thins out repeated failures. The first one of a peer and result passes at once and opens an
 * interval; those that follow within it are only counted, and leave as one summary when it is
 * over. Summaries go out with the next report() for the same key or through passOnDue(), so the
 * latter must be called regularly, and passOnAll() before the end. Events are gathered under the
 * mutex but delivered after its release, so consumers never run under it.
 */
#include "server/failuresummary.h"
#include "stores/eventconsumer.h"
#include "stores/eventqueue.h"

#include <QDeadlineTimer>

namespace {
qint64 steadyMs()
{
    return QDeadlineTimer::current().deadline();
}
} // namespace

FailureSummary::FailureSummary(EventQueue *queue, Clock steadyClock)
    : eventQueue(queue),
      clock(steadyClock ? std::move(steadyClock) : Clock(steadyMs))
{
}

// Returns whether the entry is to be kept. An interval that ends with nothing waiting gives false,
// so the next failure counts as a first one again; one that ends with a summary starts another
// interval.
bool FailureSummary::takeDue(Entry &entry, qint64 now, bool all, QVector<ScannerEvent> &out)
{
    if (!all && now < entry.secondEnds)
        return true;
    if (entry.waiting == 0)
        return false;
    ScannerEvent summary = entry.last;
    // The summary is the latest event with the sum: after one passed at once, two more of one
    // exchange each give 2.
    summary.exchanges = entry.waiting;
    out.append(summary);
    entry.last = ScannerEvent();
    entry.waiting = 0;
    entry.secondEnds = now + IntervalMs;
    return !all;
}

// Needs at least one entry. What the evicted one still has waiting goes out early instead of being
// lost.
void FailureSummary::evictOldest(QVector<ScannerEvent> &out)
{
    auto oldest = entries.begin();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->secondEnds < oldest->secondEnds)
            oldest = it;
    }
    takeDue(*oldest, clock(), true, out);
    entries.erase(oldest);
}

void FailureSummary::report(const ScannerEvent &event)
{
    QVector<ScannerEvent> out;
    {
        QMutexLocker locker(&mutex);
        const qint64 now = clock();
        // One peer failing with two different results takes two entries, and both count towards
        // MaxPeers.
        const Key key {unmappedAddress(event.peer), event.result};
        auto it = entries.find(key);
        if (it != entries.end() && !takeDue(*it, now, false, out)) {
            entries.erase(it);
            it = entries.end();
        }
        if (it != entries.end()) {
            // Reached also right after takeDue() has put out a summary: this event then waits for
            // the end of the new interval.
            it->last = event;
            it->waiting += event.exchanges;
        } else {
            if (entries.size() >= MaxPeers)
                evictOldest(out);
            entries.insert(key, Entry {now + IntervalMs, ScannerEvent(), 0});
            out.append(event);
        }
    }
    deliver(out);
}

void FailureSummary::passOnDue()
{
    QVector<ScannerEvent> out;
    {
        QMutexLocker locker(&mutex);
        const qint64 now = clock();
        for (auto it = entries.begin(); it != entries.end();)
            it = takeDue(*it, now, false, out) ? std::next(it) : entries.erase(it);
    }
    deliver(out);
}

void FailureSummary::passOnAll()
{
    QVector<ScannerEvent> out;
    {
        QMutexLocker locker(&mutex);
        const qint64 now = clock();
        for (Entry &entry : entries)
            takeDue(entry, now, true, out);
        entries.clear();
    }
    deliver(out);
}

int FailureSummary::peersKept() const
{
    QMutexLocker locker(&mutex);
    return entries.size();
}

void FailureSummary::deliver(const QVector<ScannerEvent> &events) const
{
    for (const ScannerEvent &event : events) {
        for (EventConsumer *consumer : consumers)
            consumer->exchangeFailed(event);
        eventQueue->append(event);
    }
}
