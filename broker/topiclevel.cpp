/*
 * Escapes a name byte by byte in its UTF-8 form.
 */
#include "topiclevel.h"

QByteArray topicLevel(const QString &name)
{
    if (name.isEmpty())
        return QByteArrayLiteral("%");
    const QByteArray utf8 = name.toUtf8();
    QByteArray level;
    level.reserve(utf8.size());
    for (const char c : utf8) {
        // Where char is signed, bytes from 0x80 up are negative: they would pass for control
        // characters and index before the digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '+' || byte == '#' || byte == '/' || byte == '%' || byte < 0x20 || byte == 0x7F) {
            static const char digits[] = "0123456789ABCDEF";
            level += '%';
            level += digits[byte >> 4];
            level += digits[byte & 0x0F];
        } else {
            level += c;
        }
    }
    return level;
}
