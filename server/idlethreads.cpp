#include "server/idlethreads.h"

#include <QMutexLocker>
#include <QSemaphore>

#include <atomic>

// One waiting thread, on its stack. Taken out of the list, under the mutex,
// by whoever ends its wait, which then releases it once: it is never woken
// twice, and a woken thread takes no lock that the listener may still hold.
// The thread leaves only once the release has given it the semaphore, and
// after that the release no longer needs the waiter.
struct IdleThreads::Waiter
{
    std::atomic<qintptr> descriptor{-1};
    QSemaphore handed;
};

bool IdleThreads::handOver(qintptr descriptor)
{
    Waiter *waiter = nullptr;
    {
        QMutexLocker locker(&mutex);
        if (waiters.isEmpty())
            return false;
        // The last to become idle has its stack in the caches still; the ones
        // that waited longest are left to reach the idle limit.
        waiter = waiters.takeLast();
    }
    waiter->descriptor.store(descriptor, std::memory_order_release);
    waiter->handed.release();
    return true;
}

qintptr IdleThreads::waitForConnection()
{
    Waiter waiter;
    int limitMs = 0;
    {
        QMutexLocker locker(&mutex);
        if (closed || waiters.size() >= MaxIdle)
            return -1;
        waiters.append(&waiter);
        limitMs = idleLimitMs;
    }
    if (!waiter.handed.tryAcquire(1, limitMs)) {
        QMutexLocker locker(&mutex);
        if (waiters.removeOne(&waiter))
            return -1;
        // Taken at the moment the limit passed: its release follows at once.
        locker.unlock();
        waiter.handed.acquire();
    }
    return waiter.descriptor.load(std::memory_order_acquire);
}

void IdleThreads::close()
{
    QVector<Waiter *> woken;
    {
        QMutexLocker locker(&mutex);
        closed = true;
        woken.swap(waiters);
    }
    for (Waiter *waiter : qAsConst(woken))
        waiter->handed.release();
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
