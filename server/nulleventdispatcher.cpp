/*
 * Implements a dispatcher that keeps nothing and never waits: install() puts it in place of the
 * one QThread would make, and releaseUnused() frees it if the thread was never started.
 */
#include "server/nulleventdispatcher.h"

#include <QThread>

NullEventDispatcher::NullEventDispatcher(QObject *parent)
    : QAbstractEventDispatcher(parent)
{
}

void NullEventDispatcher::install(QThread *thread)
{
    // It gets no parent because QThread moves it to the new thread, and Qt moves no object that
    // has one.
    thread->setEventDispatcher(new NullEventDispatcher);
}

void NullEventDispatcher::releaseUnused(QThread *thread)
{
    // A thread that ran has deleted its dispatcher on finishing.
    if (!thread->isRunning() && !thread->isFinished())
        delete thread->eventDispatcher();
}

bool NullEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags)
{
    return false;
}

bool NullEventDispatcher::hasPendingEvents()
{
    return false;
}

void NullEventDispatcher::registerSocketNotifier(QSocketNotifier *)
{
}

void NullEventDispatcher::unregisterSocketNotifier(QSocketNotifier *)
{
}

void NullEventDispatcher::registerTimer(int, int, Qt::TimerType, QObject *)
{
}

bool NullEventDispatcher::unregisterTimer(int)
{
    return false;
}

bool NullEventDispatcher::unregisterTimers(QObject *)
{
    return false;
}

QList<QAbstractEventDispatcher::TimerInfo> NullEventDispatcher::registeredTimers(QObject *) const
{
    return {};
}

int NullEventDispatcher::remainingTime(int)
{
    // -1 is Qt's answer for an unknown timer, and registerTimer() keeps none.
    return -1;
}

// processEvents() returns at once, so there is no wait to end.
void NullEventDispatcher::wakeUp()
{
}

void NullEventDispatcher::interrupt()
{
}

void NullEventDispatcher::flush()
{
}

#ifdef Q_OS_WIN
bool NullEventDispatcher::registerEventNotifier(QWinEventNotifier *)
{
    return false;
}

void NullEventDispatcher::unregisterEventNotifier(QWinEventNotifier *)
{
}
#endif
