#ifndef INISYNTAX_H
#define INISYNTAX_H

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>

// The INI syntax that the settings file is read and saved with. Every entry
// is exactly one line of the file: a line whose first non-blank character is
// ';' or '#' is a comment whatever follows, a quote never carries a value
// into the next line, and neither does a backslash before the line break.
// Values use QSettings' own notation (quotes, escapes, lists, @Rect(...)),
// so that what QSettings writes reads back unchanged.

// QSettings compares sections and keys of an INI file as the platform does:
// without case on Windows, with case elsewhere.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity IniKeyCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity IniKeyCase = Qt::CaseSensitive;
#endif

struct IniLine
{
    enum Kind { Other, Section, Key };

    Kind kind = Other;
    int number = 0;        // counted from 1
    int begin = 0;
    int end = 0;           // after the line break
    int breakLength = 0;   // 0 only at the end of the text
    int valueBegin = 0;    // Key: after the '='
    int valueEnd = 0;      // Key: before a comment or the line break
    int commentBegin = -1; // Key: the blanks before a ';' that ends the value
    bool unmatchedQuote = false; // Key: the value is read to the end of the line
    QString prefix;        // what goes before the keys of the section: "" or "name/"
    QString key;           // Key: below prefix, unescaped
};

// The lines of `text`; a UTF-8 byte order mark is a line of its own without
// a line break, numbered like the line that follows it.
QVector<IniLine> scanIniLines(const QByteArray &text);

// QSettings' escapes in keys and section names: '\' for '/', %XX and %UXXXX.
QString unescapedIniKey(const QByteArray &text, int from, int to);
QByteArray escapedIniKey(const QString &key);

// The value in text[from, to) in QSettings' notation: a QString, a
// QStringList for unquoted commas, a QRect, QSize or QPoint for @Rect(...),
// @Size(...) and @Point(...), an invalid QVariant for @Invalid(). A quote
// without its closing quote is an ordinary character.
QVariant iniValue(const QByteArray &text, int from, int to);

// The text that QSettings writes after the '=' for `value`: a QString, a bool,
// an integer, a QRect, QSize or QPoint, or a list of two or more of them; an
// invalid or other QVariant as @Invalid(). Unlike QSettings, a character
// beyond U+FFFF goes into the file as UTF-8 and a lone surrogate as an
// escape, so that iniValue() gives every text back as it was.
QByteArray iniValueText(const QVariant &value);

#endif // INISYNTAX_H
