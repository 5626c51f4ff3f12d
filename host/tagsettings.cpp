/*
 * Holds the list of tag entries and carries each change to the table and the file. setEntry(),
 * removeEntry() and addEntries() share one path: change the list, refill the table with apply(),
 * write the file, and let saved() report the outcome. reset() stops after apply(), and reload()
 * starts from the file instead. The list is empty until one of these fills it.
 */
#include "host/tagsettings.h"
#include "runtime/messagesink.h"
#include "runtime/settingsfilewatcher.h"
#include "runtime/tagreload.h"
#include "stores/tagactiontable.h"

#include <QDir>

TagSettings::TagSettings(TagActionTable *table, const QString &iniPath, SettingsFileWatcher *watcher,
                         MessageSink *sink, QObject *parent)
    : QObject(parent),
      table(table),
      file(iniPath, sink),
      watcher(watcher),
      sink(sink)
{
}

int TagSettings::indexOf(const QString &uid) const
{
    for (int i = tagEntries.size() - 1; i >= 0; --i) {
        if (tagEntries.at(i).uid == uid)
            return i;
    }
    return -1;
}

void TagSettings::reset(const QVector<TagEntry> &entries)
{
    tagEntries = entries;
    apply();
}

bool TagSettings::setEntry(const QString &previousUid, const TagEntry &entry)
{
    // A UID that is no longer in the list is treated like an empty one: the entry is added at the
    // end.
    const int index = previousUid.isEmpty() ? -1 : indexOf(previousUid);
    if (index >= 0)
        tagEntries[index] = entry;
    else
        tagEntries.append(entry);
    apply();
    QString error;
    const bool ok = file.saveTag(previousUid, entry, error);
    return saved(ok, error);
}

bool TagSettings::removeEntry(const QString &uid)
{
    const int index = indexOf(uid);
    // Nothing to remove counts as success, and the file is not touched.
    if (index < 0)
        return true;
    tagEntries.remove(index);
    apply();
    QString error;
    const bool ok = file.removeTag(uid, error);
    return saved(ok, error);
}

bool TagSettings::addEntries(const QVector<TagEntry> &added)
{
    if (added.isEmpty())
        return true;
    tagEntries += added;
    apply();
    QString error;
    bool ok = true;
    // Stopping at the first failure keeps its error text for saved(); the entries before it are
    // saved already.
    for (int i = 0; ok && i < added.size(); ++i)
        ok = file.saveTag(QString(), added.at(i), error);
    return saved(ok, error);
}

// The same fill as at start and on a reload: one replace under the table's
// lock, so a scanner in the middle of its exchange never sees a mix.
void TagSettings::apply()
{
    TagReload::fill(tagEntries, *table);
    emit entriesChanged();
}

void TagSettings::reload()
{
    const TagEntries tags = file.loadTags();
    tagEntries = tags.entries;
    apply();
    // Has to follow apply(), so that the table's count is that of the new entries.
    const QStringList lines = TagReload::report(file.path(), tags, table->count());
    for (const QString &line : lines)
        postMessage(sink, MessageSink::Info, line);
    emit reloaded(lines);
}

// The watcher is told after a failed save too, since addEntries() may have saved some entries
// before the one that failed.
bool TagSettings::saved(bool ok, const QString &error)
{
    // What the program wrote itself is no edit to read back.
    if (watcher)
        watcher->acceptCurrent();
    if (!ok) {
        const QString reason = tr("Cannot save the tags to %1: %2")
                                   .arg(QDir::toNativeSeparators(file.path()), error);
        postMessage(sink, MessageSink::Warning, reason);
        emit saveFailed(reason);
    }
    return ok;
}
