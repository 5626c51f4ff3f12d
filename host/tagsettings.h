#ifndef TAGSETTINGS_H
#define TAGSETTINGS_H

#include "runtime/settingsfile.h"

#include <QObject>
#include <QStringList>
#include <QString>
#include <QVector>

class MessageSink;
class SettingsFileWatcher;
class TagActionTable;

// The tag entries in effect while the program runs. A change goes into the
// scanners' table at once, in one step, and then into the INI file, where
// only that entry's lines change. A failed save leaves the change in effect
// and is told through the sink and saveFailed(). reload() reads the entries
// of the file again and tells what it took through the sink and reloaded().
class TagSettings : public QObject
{
    Q_OBJECT

public:
    // `watcher` (may be null) is told of the program's own saves, so that
    // they are not read back as edits; neither it nor `sink` is owned.
    TagSettings(TagActionTable *table, const QString &iniPath, SettingsFileWatcher *watcher,
                MessageSink *sink, QObject *parent = nullptr);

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
    // Adds `added` after the others, in one change of the table, and saves
    // them one by one; stops saving at the first failure.
    bool addEntries(const QVector<TagEntry> &added);
    // Reads the entries of the file again, as a reload of the service does.
    void reload();

signals:
    void entriesChanged();
    void saveFailed(const QString &reason);
    // The lines that told about a reload.
    void reloaded(const QStringList &lines);

private:
    void apply();
    bool saved(bool ok, const QString &error);

    TagActionTable *const table;
    const SettingsFile file;
    SettingsFileWatcher *const watcher;
    MessageSink *const sink;
    QVector<TagEntry> tagEntries;
};

#endif // TAGSETTINGS_H
