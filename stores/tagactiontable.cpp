#include "tagactiontable.h"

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
