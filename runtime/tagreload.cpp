#include "runtime/tagreload.h"
#include "stores/tagactiontable.h"

#include <QDir>
#include <QMap>

void TagReload::fill(const QVector<TagEntry> &entries, TagActionTable &table)
{
    QMap<QString, QString> actions;
    for (const TagEntry &entry : entries)
        actions.insert(entry.uid, entry.action);
    table.replace(actions);
}

QStringList TagReload::reload(const SettingsFile &file, TagActionTable &table)
{
    const TagEntries tags = file.loadTags();
    fill(tags.entries, table);
    return report(file.path(), tags, table.count());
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
    for (int i = 0; i < tags.entries.size(); ++i) {
        const TagEntry &entry = tags.entries.at(i);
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
