#ifndef IDLETHREADS_H
#define IDLETHREADS_H

#include <QMutex>
#include <QVector>

// Event threads that have served a connection and wait for the next one, so
// that a burst of short connections does not start and end a thread for
// each. The listener thread hands an accepted descriptor to a waiting thread;
// a thread that waits in vain for the idle limit ends, so that a quiet server
// goes back to the threads it had before the burst.
class IdleThreads
{
public:
    // A scanner that sends one event every few seconds finds its thread
    // still there; after a burst, half a minute of quiet ends them all.
    static constexpr int IdleLimitMs = 30000;
    // A burst of this many scanners at once is served on the threads of the
    // one before. Each idle thread holds about 10 KiB; more of them would
    // hold memory for nothing, and the ones beyond this end at once.
    static constexpr int MaxIdle = 2048;

    IdleThreads() = default;

    // Listener thread: gives `descriptor` to the thread that became idle
    // last, which wakes and serves it. Returns false when none waits.
    bool handOver(qintptr descriptor);

    // Event thread, between connections: blocks until a descriptor is handed
    // over and returns it. Returns -1 when the thread should end instead:
    // the idle limit passed, MaxIdle threads wait already, or the list is
    // closed.
    qintptr waitForConnection();

    // Ends every wait at once, and turns away every later one; for the stop.
    void close();

    int count() const;

    // Tests shorten the limit to see threads end. Set before any thread waits.
    void setIdleLimit(int ms);

private:
    Q_DISABLE_COPY(IdleThreads)

    struct Waiter;

    mutable QMutex mutex;
    QVector<Waiter *> waiters; // on their threads' stacks; the last one to become idle at the end
    int idleLimitMs = IdleLimitMs;
    bool closed = false;
};

#endif // IDLETHREADS_H
