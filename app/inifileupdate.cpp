#include "inifileupdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QVector>

namespace {

// QSettings compares sections and keys of an INI file as the platform does:
// without case on Windows, with case elsewhere.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity KeyCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity KeyCase = Qt::CaseSensitive;
#endif

// One entry of an INI text, cut as QSettings cuts it: a quote left open or a
// backslash before the line break carries the entry on into the next line,
// so an entry may cover several lines of the file.
struct IniLine
{
    enum Kind { Other, Section, Key };

    Kind kind = Other;
    int begin = 0;
    int end = 0;         // after the line break
    int breakLength = 0; // 0 only at the end of the text
    int valueBegin = 0;  // Key: after the '='
    int commentBegin = -1; // Key: the blanks before a ';' that ends the value
    QString prefix;      // what QSettings puts before the keys of the section: "" or "name/"
    QString key;         // Key: below prefix, unescaped
};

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

// Bytes of the line break at `i`: 2 for "\r\n", 1 for "\n" or "\r", else 0.
int lineBreakLength(const QByteArray &text, int i)
{
    if (i >= text.size() || !isLineBreak(text.at(i)))
        return 0;
    return text.at(i) == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n' ? 2 : 1;
}

// The index of the line break that ends the line at `i`, or the text's size.
int restOfLine(const QByteArray &text, int i)
{
    while (i < text.size() && !isLineBreak(text.at(i)))
        ++i;
    return i;
}

// QSettings' escapes in keys and section names: '\' for '/', %XX and %UXXXX
// for other characters; each other byte is a Latin-1 character.
QString unescapedKey(const QByteArray &text, int from, int to)
{
    QString result;
    int i = from;
    while (i < to) {
        const char ch = text.at(i);
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            result += QLatin1Char(ch);
            ++i;
            continue;
        }
        int digits = 2;
        int first = i + 1;
        if (text.at(first) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const int code = first + digits <= to ? text.mid(first, digits).toInt(&ok, 16) : 0;
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

QByteArray escapedKey(const QString &key)
{
    QByteArray result;
    for (const QChar c : key) {
        const ushort ch = c.unicode();
        if (ch == '/') {
            result += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
                   || ch == '_' || ch == '-' || ch == '.') {
            result += char(ch);
        } else if (ch <= 0xFF) {
            result += '%' + QByteArray::number(ch, 16).toUpper().rightJustified(2, '0');
        } else {
            result += "%U" + QByteArray::number(ch, 16).toUpper().rightJustified(4, '0');
        }
    }
    return result;
}

// "[General]" in any case holds the top-level keys; "[%General]" is the
// group that is called General.
QString sectionPrefix(const QByteArray &text, int from, int to)
{
    const QByteArray name = text.mid(from, to - from).trimmed();
    if (qstricmp(name.constData(), "general") == 0)
        return QString();
    if (qstricmp(name.constData(), "%general") == 0)
        return QString::fromLatin1(name.mid(1)) + QLatin1Char('/');
    return unescapedKey(name, 0, name.size()) + QLatin1Char('/');
}

QVector<IniLine> scanned(const QByteArray &text)
{
    QVector<IniLine> lines;
    QString prefix;
    int pos = 0;
    // QSettings skips a UTF-8 byte order mark; it stays as it is.
    if (text.startsWith("\xEF\xBB\xBF")) {
        IniLine mark;
        mark.end = pos = 3;
        lines.append(mark);
    }

    while (pos < text.size()) {
        IniLine line;
        line.begin = pos;
        int i = pos;
        while (i < text.size() && (text.at(i) == ' ' || text.at(i) == '\t'))
            ++i;
        const int start = i;
        int equals = -1;
        int contentEnd = -1;

        if (i < text.size() && text.at(i) == ';') {
            contentEnd = start;
            i = restOfLine(text, i);
        } else {
            bool inQuotes = false;
            while (i < text.size()) {
                const char ch = text.at(i);
                if (isLineBreak(ch) && !inQuotes)
                    break;
                if (ch == '\\') {
                    // The escaped character is skipped, a line break too.
                    ++i;
                    if (i < text.size()) {
                        const char escaped = text.at(i++);
                        if (i < text.size()
                            && ((escaped == '\n' && text.at(i) == '\r') || (escaped == '\r' && text.at(i) == '\n')))
                            ++i;
                    }
                    continue;
                }
                if (ch == '"') {
                    inQuotes = !inQuotes;
                } else if (ch == '=' && !inQuotes && equals < 0) {
                    equals = i;
                } else if (ch == ';' && !inQuotes) {
                    contentEnd = i;
                    i = restOfLine(text, i);
                    break;
                }
                ++i;
            }
            if (contentEnd < 0)
                contentEnd = i;
        }

        if (contentEnd > start && text.at(start) == '[') {
            int close = text.indexOf(']', start);
            if (close < 0 || close >= contentEnd)
                close = contentEnd;
            prefix = sectionPrefix(text, start + 1, close);
            line.kind = IniLine::Section;
        } else if (equals >= 0) {
            int keyEnd = equals;
            while (keyEnd > start && (text.at(keyEnd - 1) == ' ' || text.at(keyEnd - 1) == '\t'))
                --keyEnd;
            line.kind = IniLine::Key;
            line.key = unescapedKey(text, start, keyEnd);
            line.valueBegin = equals + 1;
            if (contentEnd < i) {
                line.commentBegin = contentEnd;
                while (line.commentBegin > line.valueBegin
                       && (text.at(line.commentBegin - 1) == ' ' || text.at(line.commentBegin - 1) == '\t'))
                    --line.commentBegin;
            }
        }
        line.prefix = prefix;
        line.breakLength = lineBreakLength(text, i);
        line.end = i + line.breakLength;
        lines.append(line);
        pos = line.end;
    }
    return lines;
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
    const int i = restOfLine(text, 0);
    return text.mid(i, lineBreakLength(text, i));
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

} // namespace

IniFileUpdate::IniFileUpdate(const QString &path)
    : path(path),
      // Without a scratch folder the values must go nowhere, and commit()
      // says so: QSettings takes a folder for a file that it cannot write.
      // An empty name would not do, it writes in the working folder.
      scratch(scratchDir.isValid() ? scratchDir.filePath(QStringLiteral("rendered.ini"))
                                   : QDir::rootPath(),
              QSettings::IniFormat)
{
    scratch.setIniCodec("UTF-8");
}

QSettings &IniFileUpdate::settings()
{
    return scratch;
}

bool IniFileUpdate::commit()
{
    if (!scratchDir.isValid())
        return fail(QStringLiteral("no scratch folder: %1").arg(scratchDir.errorString()));
    scratch.sync();
    QFile renderedFile(scratch.fileName());
    if (scratch.status() != QSettings::NoError || !renderedFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot write the scratch file %1")
                        .arg(QDir::toNativeSeparators(renderedFile.fileName())));
    const QByteArray rendered = renderedFile.readAll();

    // A file that is there but cannot be read is not overwritten.
    QByteArray original;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return fail(file.errorString());
        original = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return fail(file.errorString());
    }

    // A failure here shows as the save file's error below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Qt's file engine takes a short write for success, and QSaveFile misses
    // an error in the buffer's last flush, so a full disk could leave half a
    // file. Unbuffered, the write after a short one meets the disk's error.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(out.errorString());
    const QByteArray text = merged(original, rendered);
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

QByteArray IniFileUpdate::merged(const QByteArray &original, const QByteArray &rendered)
{
    if (original.isEmpty())
        return rendered;

    const QVector<IniLine> lines = scanned(original);
    const QVector<IniSection> present = sections(lines);
    const QVector<IniLine> renderedLines = scanned(rendered);
    QByteArray lineBreak = firstLineBreak(original);
    if (lineBreak.isEmpty())
        lineBreak = firstLineBreak(rendered);
    if (lineBreak.isEmpty())
        lineBreak = "\n";

    QHash<int, QByteArray> replaced; // by line index, without the line break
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
                if (line.kind != IniLine::Key || (line.prefix + line.key).compare(key, KeyCase) != 0)
                    continue;
                found = true;
                QByteArray replacement = text;
                if (line.prefix.compare(update.prefix, KeyCase) != 0) {
                    // Written below another section, e.g. "GUI\Key=" in [General].
                    replacement = escapedKey(key.mid(line.prefix.size())) + '='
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
                && candidate.prefix.compare(section.prefix, KeyCase) == 0)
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
        const IniLine &line = lines.at(i);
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
