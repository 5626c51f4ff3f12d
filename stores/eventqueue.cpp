/*
 * Hands events from thread to thread in order of arrival; each method holds the mutex throughout,
 * so takeFirst() checks and removes in one step.
 */
#include "stores/eventqueue.h"

#include <QMutexLocker>

EventQueue::EventQueue()
    : mutex(QMutex::NonRecursive)
{
}

int EventQueue::count() const
{
    QMutexLocker locker(&mutex);
    return events.count();
}

void EventQueue::append(const ScannerEvent &event)
{
    QMutexLocker locker(&mutex);
    events.enqueue(event);
}

bool EventQueue::takeFirst(ScannerEvent &event)
{
    QMutexLocker locker(&mutex);
    if (events.isEmpty())
        return false;
    event = events.dequeue();
    return true;
}
