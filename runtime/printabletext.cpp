/*
 * Works one UTF-16 unit at a time; a backslash passes unchanged, so the result cannot be decoded
 * back with certainty.
 */
#include "runtime/printabletext.h"

QString printableText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const ushort code = c.unicode();
        // Padding keeps two digits: a tab gives \x09.
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            result += QStringLiteral("\\x") + QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else if (code == 0x2028 || code == 0x2029)
            result += QStringLiteral("\\u") + QString::number(code, 16);
        else
            result += c;
    }
    return result;
}
