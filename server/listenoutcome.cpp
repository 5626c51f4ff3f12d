#include "listenoutcome.h"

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

void ListenOutcome::setListening()
{
    QMutexLocker locker(&mutex);
    currentState = Listening;
}

void ListenOutcome::setFailed(const QString &errorText)
{
    QMutexLocker locker(&mutex);
    currentState = Failed;
    error = errorText;
}
