#ifndef TAGACTIONTABLE_H
#define TAGACTIONTABLE_H

#include <QMap>
#include <QMutex>
#include <QString>

// Maps a scanned UID (or "UNKNOWN") to its action string. Filled on the main
// thread before any other thread exists, then read by every event thread;
// a reload replaces the whole content at once while they read.
class TagActionTable
{
public:
    TagActionTable();

    int count() const;
    void insert(const QString &uid, const QString &action);
    QString lookup(const QString &uid) const; // empty when absent
    // The action of `uid`, else that of `fallback`, from one and the same
    // content: a replace() in between cannot mix an old and a new table.
    QString lookup(const QString &uid, const QString &fallback) const;

    // Replaces every entry in one step under the lock.
    void replace(const QMap<QString, QString> &entries);

private:
    Q_DISABLE_COPY(TagActionTable)

    QMap<QString, QString> actions;
    mutable QMutex mutex;
};

#endif // TAGACTIONTABLE_H
