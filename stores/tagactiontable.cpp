#include "stores/tagactiontable.h"

#include <QMutexLocker>

TagActionTable::TagActionTable()
    : mutex(QMutex::NonRecursive)
{
}

int TagActionTable::count() const
{
    QMutexLocker locker(&mutex);
    return actions.count();
}

void TagActionTable::insert(const QString &uid, const QString &action)
{
    QMutexLocker locker(&mutex);
    actions.insert(uid, action);
}

QString TagActionTable::lookup(const QString &uid) const
{
    QMutexLocker locker(&mutex);
    return actions.value(uid);
}

QString TagActionTable::lookup(const QString &uid, const QString &fallback) const
{
    QMutexLocker locker(&mutex);
    const QString action = actions.value(uid);
    return action.isEmpty() ? actions.value(fallback) : action;
}

void TagActionTable::replace(const QMap<QString, QString> &entries)
{
    // The copy is made before the lock: readers wait only for the swap, and
    // the old map is freed after the lock is released.
    QMap<QString, QString> fresh = entries;
    fresh.detach();
    {
        QMutexLocker locker(&mutex);
        actions.swap(fresh);
    }
}
