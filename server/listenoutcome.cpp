/*
 * Hands the listener's result to other threads as copies, each taken under the one mutex that the
 * setters hold while writing.
 */
#include "server/listenoutcome.h"

#include <QMutexLocker>

ListenOutcome::State ListenOutcome::state() const
{
    QMutexLocker locker(&mutex);
    return currentState;
}

QString ListenOutcome::errorText() const
{
    QMutexLocker locker(&mutex);
    return error;
}

QHostAddress ListenOutcome::address() const
{
    QMutexLocker locker(&mutex);
    return boundAddress;
}

quint16 ListenOutcome::port() const
{
    QMutexLocker locker(&mutex);
    return boundPort;
}

void ListenOutcome::setListening(const QHostAddress &address, quint16 port)
{
    QMutexLocker locker(&mutex);
    // State and values change under one lock, so a reader that has seen Listening finds address
    // and port set.
    currentState = Listening;
    boundAddress = address;
    boundPort = port;
}

void ListenOutcome::setFailed(const QString &errorText)
{
    QMutexLocker locker(&mutex);
    currentState = Failed;
    error = errorText;
}
