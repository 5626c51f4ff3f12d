#include "runtime/inidocument.h"
#include "runtime/inisyntax.h"

IniDocument::IniDocument(const QByteArray &text)
{
    for (const IniLine &line : scanIniLines(text)) {
        if (line.kind != IniLine::Key || line.key.isEmpty())
            continue;
        const QString key = line.prefix + line.key;
        if (line.unmatchedQuote) {
            problemList.append({line.number,
                                QStringLiteral("unmatched quote in the value of %1; it is read to "
                                               "the end of the line")
                                    .arg(key)});
        }
        const int lineEnd = line.end - line.breakLength;
        // For "A=1 ; x" the value is read only up to the ';', while the written text is "1 ; x".
        Entry entry{key, iniValue(text, line.valueBegin, line.valueEnd), line.number,
                    QString::fromUtf8(text.mid(line.valueBegin, lineEnd - line.valueBegin)).trimmed()};
        const auto known = index.constFind(lookupKey(key));
        if (known != index.constEnd()) {
            entries[*known] = entry;
        } else {
            index.insert(lookupKey(key), entries.size());
            entries.append(entry);
        }
    }
}

QString IniDocument::lookupKey(const QString &key)
{
    return IniKeyCase == Qt::CaseInsensitive ? key.toLower() : key;
}

const IniDocument::Entry *IniDocument::find(const QString &key) const
{
    const auto known = index.constFind(lookupKey(key));
    return known == index.constEnd() ? nullptr : &entries.at(*known);
}

bool IniDocument::contains(const QString &key) const
{
    return find(key) != nullptr;
}

QVariant IniDocument::value(const QString &key, const QVariant &defaultValue) const
{
    // A key present as @Invalid() gives an invalid QVariant, not the default.
    const Entry *entry = find(key);
    return entry ? entry->value : defaultValue;
}

QString IniDocument::writtenText(const QString &key) const
{
    const Entry *entry = find(key);
    return entry ? entry->written : QString();
}

int IniDocument::lineOf(const QString &key) const
{
    const Entry *entry = find(key);
    return entry ? entry->line : 0;
}

QStringList IniDocument::keys() const
{
    QStringList result;
    result.reserve(entries.size());
    for (const Entry &entry : entries)
        result.append(entry.key);
    return result;
}
