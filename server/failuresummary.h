#ifndef FAILURESUMMARY_H
#define FAILURESUMMARY_H

#include "stores/scannerevent.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QVector>

#include <functional>

class EventConsumer;
class EventQueue;

// Passes failed exchanges on to the event queue and the consumers, and
// summarises a flood of them: per peer address and result, the first one
// goes on at once, and those that follow within a second come a second
// later as one event, the last of them with `exchanges` set to their
// number; a flood that goes on gives one event a second. Good exchanges
// never come here.
//
// Called from every event thread and from the listener; report() holds the
// lock for a table step only. At most MaxPeers addresses are kept: a new
// one beyond them first passes on the summary of the one seen longest ago.
class FailureSummary
{
public:
    static constexpr int IntervalMs = 1000;
    static constexpr int MaxPeers = 1024;

    // Milliseconds on a steady clock; the default is the system's.
    using Clock = std::function<qint64()>;

    explicit FailureSummary(EventQueue *eventQueue, Clock clock = Clock());

    // Set before any thread reports; they outlive this summary's last call.
    void setConsumers(const QVector<EventConsumer *> &list) { consumers = list; }

    void report(const ScannerEvent &event);
    // Passes on the summaries whose second is over; the listener calls it
    // between its waits.
    void passOnDue();
    // Passes on every summary that waits: at the stop, once no thread reports.
    void passOnAll();

    int peersKept() const;

private:
    Q_DISABLE_COPY(FailureSummary)

    struct Key
    {
        QHostAddress peer;
        EventResult result;
        bool operator==(const Key &other) const { return result == other.result && peer == other.peer; }
    };
    friend uint qHash(const Key &key, uint seed) { return qHash(key.peer, seed) ^ uint(key.result); }

    struct Entry
    {
        qint64 secondEnds = 0;
        ScannerEvent last {};   // the newest failure not yet passed on
        int waiting = 0;        // the exchanges it stands for
    };

    // Takes the entry's summary into `out` when its second is over, and
    // starts the next second; drops an entry whose second was quiet.
    // Returns false when the entry is to be removed.
    static bool takeDue(Entry &entry, qint64 now, bool all, QVector<ScannerEvent> &out);
    void evictOldest(QVector<ScannerEvent> &out);
    void deliver(const QVector<ScannerEvent> &events) const;

    EventQueue *const eventQueue; // not owned
    QVector<EventConsumer *> consumers; // not owned
    const Clock clock;
    mutable QMutex mutex;
    QHash<Key, Entry> entries;
};

#endif // FAILURESUMMARY_H
