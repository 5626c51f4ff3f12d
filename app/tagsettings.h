#ifndef TAGSETTINGS_H
#define TAGSETTINGS_H

#include "runtime/settingsfile.h"

#include <QObject>
#include <QStringList>
#include <QString>
#include <QVector>

class SettingsFileWatcher;
class TagActionTable;

// The tag entries in effect while the program runs. A change goes into the
// scanners' table at once, in one step, and then into the INI file, where
// only that entry's lines change. A failed save leaves the change in effect
// and is told through saveFailed(). A change that someone else makes to the
// file is read again at once, as a reload of the service does, and told
// through reloaded().
class TagSettings : public QObject
{
    Q_OBJECT

public:
    TagSettings(TagActionTable *table, const QString &iniPath, QObject *parent = nullptr);

    const QVector<TagEntry> &entries() const { return tagEntries; }
    // The entry that counts for `uid` (the last one), -1 when none has it.
    int indexOf(const QString &uid) const;
    QString iniPath() const { return file.path(); }

    // Takes entries as read from the file: into the table, not into the file.
    void reset(const QVector<TagEntry> &entries);
    // Changes the entry for `previousUid`, or adds one when it has none.
    // Returns whether the file was saved; the change holds either way.
    bool setEntry(const QString &previousUid, const TagEntry &entry);
    bool removeEntry(const QString &uid);

signals:
    void entriesChanged();
    void saveFailed(const QString &reason);
    // The lines that tell about a reload after a change of the file.
    void reloaded(const QStringList &lines);

private:
    void apply();
    void reloadFromFile();
    bool saved(bool ok, const QString &error);

    TagActionTable *const table;
    const SettingsFile file;
    QVector<TagEntry> tagEntries;
    SettingsFileWatcher *const watcher;
};

#endif // TAGSETTINGS_H
