/*
 * Turns the entry list of the settings file into the table's UID-to-action map and words the
 * outcome as lines of text. reload() reads first and calls fill() only after a successful read, so
 * a failed one returns before the table is touched. Totals come from the table, while
 * entryProblems() walks the list as read and so still tells of an entry that a later one with the
 * same UID replaced.
 */
#include "runtime/tagreload.h"
#include "stores/tagactiontable.h"

#include <QDir>
#include <QMap>

void TagReload::fill(const QVector<TagEntry> &entries, TagActionTable &table)
{
    // Built complete first, so that replace() gets the whole set in one call.
    QMap<QString, QString> actions;
    for (const TagEntry &entry : entries)
        actions.insert(entry.uid, entry.action);
    table.replace(actions);
}

QStringList TagReload::reload(const SettingsFile &file, TagActionTable &table)
{
    TagEntries tags;
    QString error;
    if (!file.loadTags(tags, error))
        return {notReloaded(file.path(), error, table.count())};
    fill(tags.entries, table);
    // Counted after the fill: three entries of which two share a UID are told as 2.
    return report(file.path(), tags, table.count());
}

QString TagReload::notReloaded(const QString &path, const QString &error, int count)
{
    return QStringLiteral("Tags not reloaded: cannot read %1: %2; keeping %3 entries")
        .arg(QDir::toNativeSeparators(path), error)
        .arg(count);
}

QStringList TagReload::report(const QString &path, const TagEntries &tags, int count)
{
    QStringList lines{ QStringLiteral("Tags reloaded from %1: %2 entries")
                           .arg(QDir::toNativeSeparators(path))
                           .arg(count) };
    for (const IniProblem &problem : tags.ignored) {
        lines.append(QStringLiteral("%1:%2: %3")
                         .arg(QDir::toNativeSeparators(path))
                         .arg(problem.line)
                         .arg(problem.text));
    }
    return lines + entryProblems(tags.entries);
}

QStringList TagReload::entryProblems(const QVector<TagEntry> &entries)
{
    QStringList lines;
    // Entries are numbered from 1 by their place in the list, so entries.at(0) is told as entry 1.
    for (int i = 0; i < entries.size(); ++i) {
        const TagEntry &entry = entries.at(i);
        // An empty action counts as none: the UNKNOWN entry answers.
        if (entry.action.isEmpty()) {
            lines.append(QStringLiteral("Tags entry %1 (UID %2) has no action: the UNKNOWN entry answers")
                             .arg(i + 1)
                             .arg(entry.uid));
        } else if (!entry.action.contains(QLatin1Char('_'))) {
            // parseTagAction() answers an action without '_' with nothing.
            lines.append(QStringLiteral("Tags entry %1 (UID %2) gives no answer: its action has no '_'")
                             .arg(i + 1)
                             .arg(entry.uid));
        }
    }
    return lines;
}
