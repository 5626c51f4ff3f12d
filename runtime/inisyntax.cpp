#include "runtime/inisyntax.h"

#include <cstring>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

namespace {

bool isLineBreak(char ch)
{
    return ch == '\n' || ch == '\r';
}

bool isBlank(char ch)
{
    return ch == ' ' || ch == '\t';
}

// Bytes of the line break at `i`: 2 for "\r\n", 1 for "\n" or "\r", else 0.
int lineBreakLength(const QByteArray &text, int i)
{
    if (i >= text.size() || !isLineBreak(text.at(i)))
        return 0;
    return text.at(i) == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n' ? 2 : 1;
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
    return unescapedIniKey(name, 0, name.size()) + QLatin1Char('/');
}

// Where the value in text[from, to) ends before a ';' comment, and the
// position of a quote that is never closed (-1 when all are).
struct ValueExtent
{
    int end;
    int openQuote;
};

ValueExtent valueExtent(const QByteArray &text, int from, int to)
{
    int openQuote = -1;
    for (int i = from; i < to; ++i) {
        const char ch = text.at(i);
        if (ch == '\\') {
            ++i; // the escaped character, never the line break: `to` is before it
        } else if (ch == '"') {
            openQuote = openQuote < 0 ? i : -1;
        } else if (ch == ';' && openQuote < 0) {
            return {i, -1};
        }
    }
    // An unmatched quote takes the rest of the line, ';' included.
    return {to, openQuote};
}

int hexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

void chopTrailingBlanks(QString &text, int limit)
{
    int size = text.size();
    while (size > limit && (text.at(size - 1) == QLatin1Char(' ') || text.at(size - 1) == QLatin1Char('\t')))
        --size;
    text.truncate(size);
}

// QSettings' unescaping of a value: quoted parts, C escapes, \xHHHH, octal
// escapes, and unquoted commas that split a list. Returns true for a list.
bool unescapedValue(const QByteArray &text, int from, int to, int literalQuote, QString &single,
                    QStringList &list)
{
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false; // the current element had quotes: its blanks stay
    int chopLimit = 0;
    int i = from;
    auto skipBlanks = [&] {
        while (i < to && isBlank(text.at(i)))
            ++i;
        chopLimit = single.size();
    };
    skipBlanks();
    while (i < to) {
        const char ch = text.at(i);
        if (ch == '\\') {
            ++i;
            if (i >= to)
                break; // a backslash at the end of the line is dropped, as QSettings does
            const char escaped = text.at(i++);
            static const char codes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                            {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                            {'?', '?'}, {'\'', '\''}, {'\\', '\\'}};
            bool known = false;
            for (const auto &code : codes) {
                if (escaped == code[0]) {
                    single += QLatin1Char(code[1]);
                    known = true;
                    break;
                }
            }
            if (!known && escaped == 'x') {
                // Digits beyond four would shift out of a QChar: only the
                // low 16 bits count.
                uint code = 0;
                while (i < to && hexDigit(text.at(i)) >= 0)
                    code = ((code << 4) | uint(hexDigit(text.at(i++)))) & 0xFFFF;
                single += QChar(ushort(code));
            } else if (!known && escaped >= '0' && escaped <= '7') {
                uint code = uint(escaped - '0');
                while (i < to && text.at(i) >= '0' && text.at(i) <= '7')
                    code = ((code << 3) | uint(text.at(i++) - '0')) & 0xFFFF;
                single += QChar(ushort(code));
            }
            // Any other escaped character is dropped, as QSettings does.
            chopLimit = single.size();
        } else if (ch == '"' && i != literalQuote) {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (ch == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingBlanks(single, chopLimit);
            isList = true;
            list.append(single);
            single.clear();
            quoted = false;
            ++i;
            skipBlanks();
        } else {
            int j = i + 1;
            while (j < to && text.at(j) != '\\' && text.at(j) != '"' && text.at(j) != ',')
                ++j;
            // QString::fromUtf8() drops a byte order mark at the start of
            // what it decodes; inside a value, after an escape, it is text,
            // and so is every further mark that would then come first.
            static const char bom[] = "\xEF\xBB\xBF";
            while (j - i >= 3 && std::memcmp(text.constData() + i, bom, 3) == 0) {
                single += QChar(0xFEFF);
                i += 3;
            }
            single += QString::fromUtf8(text.constData() + i, j - i);
            i = j;
        }
    }
    if (!quoted)
        chopTrailingBlanks(single, chopLimit);
    if (isList) {
        list.append(single);
        single.clear();
    }
    return isList;
}

QList<int> arguments(const QString &text, int from, int count)
{
    QList<int> result;
    const QStringList parts =
        text.mid(from, text.size() - from - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != count)
        return result;
    for (const QString &part : parts)
        result.append(part.toInt());
    return result;
}

QVariant variantOf(const QString &text)
{
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    if (text == QLatin1String("@Invalid()"))
        return QVariant();
    if (text.endsWith(QLatin1Char(')'))) {
        // QSettings' notation for a text that holds a NUL character.
        if (text.startsWith(QLatin1String("@String(")))
            return text.mid(8, text.size() - 9);
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QList<int> a = arguments(text, 6, 4);
            if (a.size() == 4)
                return QRect(a.at(0), a.at(1), a.at(2), a.at(3));
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QList<int> a = arguments(text, 6, 2);
            if (a.size() == 2)
                return QSize(a.at(0), a.at(1));
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QList<int> a = arguments(text, 7, 2);
            if (a.size() == 2)
                return QPoint(a.at(0), a.at(1));
        }
    }
    return text;
}

} // namespace

QVector<IniLine> scanIniLines(const QByteArray &text)
{
    QVector<IniLine> lines;
    QString prefix;
    int pos = 0;
    int number = 1;
    // QSettings skips a UTF-8 byte order mark; it stays as it is.
    if (text.startsWith("\xEF\xBB\xBF")) {
        IniLine mark;
        mark.number = number;
        mark.end = pos = 3;
        lines.append(mark);
    }

    while (pos < text.size()) {
        IniLine line;
        line.begin = pos;
        line.number = number++;
        int lineEnd = pos;
        while (lineEnd < text.size() && !isLineBreak(text.at(lineEnd)))
            ++lineEnd;
        line.breakLength = lineBreakLength(text, lineEnd);
        line.end = lineEnd + line.breakLength;

        int start = pos;
        while (start < lineEnd && isBlank(text.at(start)))
            ++start;
        const char first = start < lineEnd ? text.at(start) : '\0';
        if (first == '[') {
            int close = text.indexOf(']', start);
            if (close < 0 || close > lineEnd)
                close = lineEnd;
            prefix = sectionPrefix(text, start + 1, close);
            line.kind = IniLine::Section;
        } else if (first != ';' && first != '#' && first != '\0') {
            const int equals = text.indexOf('=', start);
            if (equals >= 0 && equals < lineEnd) {
                int keyEnd = equals;
                while (keyEnd > start && isBlank(text.at(keyEnd - 1)))
                    --keyEnd;
                line.kind = IniLine::Key;
                line.key = unescapedIniKey(text, start, keyEnd);
                line.valueBegin = equals + 1;
                const ValueExtent extent = valueExtent(text, line.valueBegin, lineEnd);
                line.valueEnd = extent.end;
                line.unmatchedQuote = extent.openQuote >= 0;
                if (extent.end < lineEnd) {
                    line.commentBegin = extent.end;
                    while (line.commentBegin > line.valueBegin && isBlank(text.at(line.commentBegin - 1)))
                        --line.commentBegin;
                }
            }
        }
        line.prefix = prefix;
        lines.append(line);
        pos = line.end;
    }
    return lines;
}

QString unescapedIniKey(const QByteArray &text, int from, int to)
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

QByteArray escapedIniKey(const QString &key)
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

QVariant iniValue(const QByteArray &text, int from, int to)
{
    const ValueExtent extent = valueExtent(text, from, to);
    QString single;
    QStringList list;
    if (!unescapedValue(text, from, extent.end, extent.openQuote, single, list))
        return variantOf(single);

    // A list with an element in @ notation is a list of values, as QSettings
    // reads it; otherwise a list of texts.
    for (const QString &element : qAsConst(list)) {
        if (element.startsWith(QLatin1Char('@')) && !element.startsWith(QLatin1String("@@"))) {
            QVariantList values;
            for (const QString &each : qAsConst(list))
                values.append(variantOf(each));
            return values;
        }
    }
    for (QString &element : list) {
        if (element.startsWith(QLatin1String("@@")))
            element.remove(0, 1);
    }
    return list;
}

namespace {

// QSettings' escapes for one text: C escapes for controls, \xNN for the
// others, a digit after a \x or \0 escape escaped too (it would extend the
// number), and quotes around a text with ';', ',' or '=' or a blank at an end.
void appendEscapedText(const QString &text, QByteArray &result)
{
    const int start = result.size();
    bool needsQuotes = false;
    bool escapeNextIfHexDigit = false;
    auto appendHex = [&](uint code) {
        result += "\\x" + QByteArray::number(code, 16);
        escapeNextIfHexDigit = true;
    };
    for (int i = 0; i < text.size(); ++i) {
        const ushort ch = text.at(i).unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfHexDigit && ch < 0x80 && hexDigit(char(ch)) >= 0) {
            appendHex(ch);
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (ch) {
        case 0:
            result += "\\0";
            escapeNextIfHexDigit = true;
            break;
        case '\a': result += "\\a"; break;
        case '\b': result += "\\b"; break;
        case '\f': result += "\\f"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        case '\v': result += "\\v"; break;
        case '"':
        case '\\':
            result += '\\';
            result += char(ch);
            break;
        default:
            if (ch <= 0x1F) {
                appendHex(ch);
            } else if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                result += text.mid(i, 2).toUtf8();
                ++i;
            } else if (QChar::isSurrogate(ch)) {
                appendHex(ch); // UTF-8 has no form for half a pair
            } else {
                result += QString(QChar(ch)).toUtf8();
            }
        }
    }
    if (needsQuotes
        || (start < result.size() && (result.at(start) == ' ' || result.at(result.size() - 1) == ' '))) {
        result.insert(start, '"');
        result += '"';
    }
}

// A value as QSettings turns it into one text before escaping it.
bool plainText(const QVariant &value, QString &text)
{
    switch (value.userType()) {
    case QMetaType::QString:
        text = value.toString();
        if (text.contains(QChar(0)))
            text = QStringLiteral("@String(") + text + QLatin1Char(')');
        else if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return true;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        text = value.toString();
        return true;
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        text = QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        return true;
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        text = QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
        return true;
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        text = QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
        return true;
    }
    default:
        return false;
    }
}

} // namespace

QByteArray iniValueText(const QVariant &value)
{
    QByteArray result;
    QString text;
    if (plainText(value, text)) {
        appendEscapedText(text, result);
        return result;
    }
    if (value.userType() == QMetaType::QVariantList || value.userType() == QMetaType::QStringList) {
        const QVariantList list = value.toList();
        for (int i = 0; i < list.size(); ++i) {
            if (!plainText(list.at(i), text))
                return QByteArrayLiteral("@Invalid()");
            if (i > 0)
                result += ", ";
            appendEscapedText(text, result);
        }
        // QSettings writes an empty list as @Invalid(); one element reads back
        // as a text.
        return list.isEmpty() ? QByteArrayLiteral("@Invalid()") : result;
    }
    return QByteArrayLiteral("@Invalid()");
}
