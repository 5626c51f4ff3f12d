#include "runtime/inifileupdate.h"
#include "runtime/inisyntax.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QVector>

namespace {

// The keys of one section header (or of the lines before the first header).
struct IniSection
{
    int header = -1; // line index; -1 before the first header
    QString prefix;
    QVector<int> keys; // line indexes
};

bool isLineBreak(char ch)
{
    return ch == '\n' || ch == '\r';
}

QVector<IniSection> sections(const QVector<IniLine> &lines)
{
    QVector<IniSection> result(1);
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).kind == IniLine::Section) {
            IniSection section;
            section.header = i;
            section.prefix = lines.at(i).prefix;
            result.append(section);
        } else if (lines.at(i).kind == IniLine::Key) {
            result.last().keys.append(i);
        }
    }
    return result;
}

QByteArray firstLineBreak(const QByteArray &text)
{
    for (const IniLine &line : scanIniLines(text)) {
        if (line.breakLength > 0)
            return text.mid(line.end - line.breakLength, line.breakLength);
    }
    return QByteArray();
}

QByteArray textOf(const QByteArray &text, const IniLine &line)
{
    return text.mid(line.begin, line.end - line.breakLength - line.begin);
}

bool endsWithBlankLine(const QByteArray &text)
{
    int end = text.size();
    if (end > 0 && text.at(end - 1) == '\n')
        --end;
    if (end > 0 && text.at(end - 1) == '\r')
        --end;
    int start = end;
    while (start > 0 && !isLineBreak(text.at(start - 1)))
        --start;
    for (int i = start; i < end; ++i) {
        if (text.at(i) != ' ' && text.at(i) != '\t')
            return false;
    }
    return true;
}

// The header of the section `name` ("" for the top level), as QSettings
// writes it: a group called General gets a '%' so as not to be the top level.
QByteArray sectionHeader(const QString &name)
{
    if (name.isEmpty())
        return QByteArrayLiteral("[General]");
    if (name.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return "[%" + name.toUtf8() + ']';
    return '[' + escapedIniKey(name) + ']';
}

} // namespace

IniFileUpdate::IniFileUpdate(const QString &path)
    : path(path)
{
}

void IniFileUpdate::setValue(const QString &key, const QVariant &value)
{
    values.insert(key, value);
}

IniKeyChanges &IniFileUpdate::keyChanges()
{
    return changes;
}

QByteArray IniFileUpdate::applied(const QByteArray &original) const
{
    return merged(original, values.isEmpty() ? QByteArray() : rendered(values), changes);
}

QByteArray IniFileUpdate::rendered(const QMap<QString, QVariant> &values)
{
    // By section: "" for [General]. QSettings writes the sections in the
    // order of their names ([General] first) and LF line ends; on Windows in
    // the order in which their first keys were set, which for keys set in
    // the map's order is the order of their first keys, and CRLF.
#ifdef Q_OS_WIN
    const QByteArray eol = "\r\n";
#else
    const QByteArray eol = "\n";
#endif
    QMap<QString, QMap<QString, QVariant>> sections;
    QStringList order;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        if (!sections.contains(section))
            order.append(section);
        sections[section].insert(slash < 0 ? it.key() : it.key().mid(slash + 1), it.value());
    }
#ifndef Q_OS_WIN
    order = sections.keys();
#endif
    QByteArray text;
    for (const QString &name : qAsConst(order)) {
        if (!text.isEmpty())
            text += eol;
        text += sectionHeader(name) + eol;
        const QMap<QString, QVariant> &section = sections[name];
        for (auto key = section.constBegin(); key != section.constEnd(); ++key)
            text += escapedIniKey(key.key()) + '=' + iniValueText(key.value()) + eol;
    }
    return text;
}

bool IniFileUpdate::commit()
{
    // A file that is there but cannot be read is not overwritten.
    QByteArray original;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return fail(file.errorString());
        original = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return fail(file.errorString());
        // Windows refuses to replace a file that is still open.
        file.close();
    }

    // A failure here shows as the save file's error below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Qt's file engine takes a short write for success, and QSaveFile misses
    // an error in the buffer's last flush, so a full disk could leave half a
    // file. Unbuffered, the write after a short one meets the disk's error.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(out.errorString());
    // Set before a byte of the new text is written, so that it is never
    // readable by others, not even for a moment.
    if (ownerOnlyFile && !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(out.errorString());
    const QByteArray text = applied(original);
    for (qint64 done = 0; done < text.size();) {
        const qint64 written = out.write(text.constData() + done, text.size() - done);
        if (written <= 0)
            return fail(out.errorString());
        done += written;
    }
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

QString IniFileUpdate::errorString() const
{
    return error;
}

bool IniFileUpdate::fail(const QString &reason)
{
    error = reason;
    return false;
}

QByteArray IniFileUpdate::merged(const QByteArray &original, const QByteArray &rendered,
                                 const IniKeyChanges &changes)
{
    if (original.isEmpty())
        return rendered;
    QByteArray lineBreak = firstLineBreak(original);
    if (lineBreak.isEmpty())
        lineBreak = firstLineBreak(rendered);
    if (lineBreak.isEmpty())
        lineBreak = "\n";

    QVector<IniLine> lines = scanIniLines(original);
    // Removed and renamed lines are settled before the rendered keys look
    // for their lines: a renamed line answers to its new key.
    QSet<int> dropped;
    QHash<int, QByteArray> replaced; // by line index, without the line break
    if (!changes.isEmpty()) {
        int header = -1; // of the line's section
        for (int i = 0; i < lines.size(); ++i) {
            IniLine &line = lines[i];
            if (line.kind == IniLine::Section)
                header = i;
            if (line.kind != IniLine::Key)
                continue;
            const QString key = line.prefix + line.key;
            if (changes.removed.contains(key)) {
                dropped.insert(i);
                line.kind = IniLine::Other;
                continue;
            }
            const auto renamed = changes.renamed.constFind(key);
            if (renamed == changes.renamed.constEnd())
                continue;
            if (!renamed->startsWith(line.prefix) && header >= 0) {
                // The new key lies outside the line's section ("UID=" below
                // "[Tags\2]" becoming "Tags/1/UID"): the line stays where it
                // is, as the one key of a section of the new key's own, and
                // its section header follows again for the lines after it.
                const int slash = renamed->indexOf(QLatin1Char('/'));
                const QByteArray section = sectionHeader(slash < 0 ? QString() : renamed->left(slash));
                replaced.insert(i, section + lineBreak + escapedIniKey(renamed->mid(slash + 1))
                                       + original.mid(line.valueBegin - 1, line.end - line.breakLength - line.valueBegin + 1)
                                       + lineBreak + textOf(original, lines.at(header)));
                line.kind = IniLine::Other;
                continue;
            }
            line.key = renamed->mid(line.prefix.size());
            // From the '=' on, the line stays as it was.
            replaced.insert(i, escapedIniKey(line.key)
                                   + original.mid(line.valueBegin - 1, line.end - line.breakLength - line.valueBegin + 1));
        }
    }

    const QVector<IniSection> present = sections(lines);
    const QVector<IniLine> renderedLines = scanIniLines(rendered);

    QHash<int, QByteArray> added;    // the lines that follow a line, by its index
    QVector<QByteArray> newSections;

    for (const IniSection &section : sections(renderedLines)) {
        QByteArray missing;
        for (const int k : section.keys) {
            const IniLine &update = renderedLines.at(k);
            const QByteArray text = textOf(rendered, update);
            const QString key = update.prefix + update.key;
            bool found = false;
            // Every occurrence, so that whichever one is read gives the new value.
            for (int i = 0; i < lines.size(); ++i) {
                const IniLine &line = lines.at(i);
                if (line.kind != IniLine::Key || (line.prefix + line.key).compare(key, IniKeyCase) != 0)
                    continue;
                found = true;
                QByteArray replacement = text;
                if (line.prefix.compare(update.prefix, IniKeyCase) != 0) {
                    // Written below another section, e.g. "GUI\Key=" in [General].
                    replacement = escapedIniKey(key.mid(line.prefix.size())) + '='
                        + text.mid(update.valueBegin - update.begin);
                }
                // A comment after the value stays; QSettings quotes a value with ';'.
                if (line.commentBegin >= 0)
                    replacement += original.mid(line.commentBegin, line.end - line.breakLength - line.commentBegin);
                replaced.insert(i, replacement);
            }
            if (!found)
                missing += text + lineBreak;
        }
        if (missing.isEmpty())
            continue;

        // The last header of the section takes the new keys; the lines before
        // the first header only when they already hold keys.
        const IniSection *target = nullptr;
        for (const IniSection &candidate : present) {
            if ((candidate.header >= 0 || !candidate.keys.isEmpty())
                && candidate.prefix.compare(section.prefix, IniKeyCase) == 0)
                target = &candidate;
        }
        if (target) {
            added[target->keys.isEmpty() ? target->header : target->keys.last()] += missing;
        } else {
            const QByteArray header = section.header >= 0
                ? textOf(rendered, renderedLines.at(section.header))
                : QByteArray("[General]");
            newSections.append(header + lineBreak + missing);
        }
    }

    QByteArray result;
    result.reserve(original.size() + rendered.size());
    for (int i = 0; i < lines.size(); ++i) {
        if (dropped.contains(i))
            continue;
        const IniLine &line = lines.at(i);
        // A dropped line between a line that ends in a lone CR and an empty
        // line that ends in LF would join the two breaks into one CRLF, and
        // the empty line would be gone: the CR becomes a CRLF of its own.
        if (result.endsWith('\r') && line.begin < original.size() && original.at(line.begin) == '\n')
            result += '\n';
        // A byte order mark that starts a line is text, but the reader skips
        // one at the start of the file: when the lines before it go, an
        // empty line keeps it where it was read.
        if (result.isEmpty() && line.begin > 0 && original.mid(line.begin, 3) == "\xEF\xBB\xBF")
            result += lineBreak;
        const auto replacement = replaced.constFind(i);
        if (replacement != replaced.constEnd())
            result += *replacement + original.mid(line.end - line.breakLength, line.breakLength);
        else
            result += original.mid(line.begin, line.end - line.begin);
        const auto following = added.constFind(i);
        if (following != added.constEnd()) {
            if (line.breakLength == 0)
                result += lineBreak;
            result += *following;
        }
    }

    // A blank line before each new section, as QSettings writes them.
    for (const QByteArray &section : newSections) {
        if (!result.isEmpty() && !isLineBreak(result.at(result.size() - 1)))
            result += lineBreak;
        if (!endsWithBlankLine(result))
            result += lineBreak;
        result += section;
    }
    return result;
}
