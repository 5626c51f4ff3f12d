#ifndef TAGACTIONTABLE_H
#define TAGACTIONTABLE_H

#include <QMap>
#include <QMutex>
#include <QString>

// Maps a scanned UID (or "UNKNOWN") to its action string. Filled on the main
// thread before any other thread exists, then read by every event thread.
class TagActionTable
{
public:
    TagActionTable();

    int count() const;
    void insert(const QString &uid, const QString &action);
    QString lookup(const QString &uid) const; // empty when absent

private:
    Q_DISABLE_COPY(TagActionTable)

    QMap<QString, QString> actions;
    mutable QMutex mutex;
};

#endif // TAGACTIONTABLE_H
