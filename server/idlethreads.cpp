#include "server/idlethreads.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QWaitCondition>

// One waiting thread. Taken out of the list by whoever ends its wait, under
// the mutex, so that it is never woken twice or woken after it left.
struct IdleThreads::Waiter
{
    qintptr descriptor = -1;
    QWaitCondition woken;
};

bool IdleThreads::handOver(qintptr descriptor)
{
    QMutexLocker locker(&mutex);
    if (waiters.isEmpty())
        return false;
    // The last to become idle has its stack in the caches still; the ones
    // that waited longest are left to reach the idle limit.
    Waiter *waiter = waiters.takeLast();
    waiter->descriptor = descriptor;
    waiter->woken.wakeOne();
    return true;
}

qintptr IdleThreads::waitForConnection()
{
    QMutexLocker locker(&mutex);
    if (closed || waiters.size() >= MaxIdle)
        return -1;
    Waiter waiter;
    waiters.append(&waiter);
    const QDeadlineTimer deadline(idleLimitMs);
    while (waiter.descriptor < 0 && !closed && !deadline.hasExpired())
        waiter.woken.wait(&mutex, deadline);
    if (waiter.descriptor < 0)
        waiters.removeOne(&waiter);
    return waiter.descriptor;
}

void IdleThreads::close()
{
    QMutexLocker locker(&mutex);
    closed = true;
    for (Waiter *waiter : qAsConst(waiters))
        waiter->woken.wakeOne();
    waiters.clear();
}

void IdleThreads::setIdleLimit(int ms)
{
    QMutexLocker locker(&mutex);
    idleLimitMs = ms;
}

int IdleThreads::count() const
{
    QMutexLocker locker(&mutex);
    return waiters.size();
}
