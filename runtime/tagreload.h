#ifndef TAGRELOAD_H
#define TAGRELOAD_H

#include "runtime/settingsfile.h"

#include <QStringList>

class TagActionTable;

// Puts the tag entries of the settings file into the tag table, at start and
// again while the server runs. The table's content is replaced in one step,
// so a scanner in the middle of its exchange gets the old or the new action.
namespace TagReload {

// A UID listed twice ends up with its last action.
void fill(const QVector<TagEntry> &entries, TagActionTable &table);

// Reads the tags of `file` again and fills `table` with them. Returns the
// lines to tell: "Tags reloaded from <path>: N entries", then one line for
// each entry that cannot be used and why. A file that is missing or cannot
// be read leaves the table as it is, and the one line says so.
QStringList reload(const SettingsFile &file, TagActionTable &table);

// The lines of reload() for `tags` as read from the file at `path`, when
// the table holds `count` UIDs after the fill.
QStringList report(const QString &path, const TagEntries &tags, int count);

// The line of a reload that kept the `count` UIDs of the table because the
// file at `path` could not be read.
QString notReloaded(const QString &path, const QString &error, int count);

// One line for each entry that is read but gives no answer of its own, as
// a reload tells them and the start too.
QStringList entryProblems(const QVector<TagEntry> &entries);

} // namespace TagReload

#endif // TAGRELOAD_H
