#include "mqtt/topiclevel.h"

namespace {

bool isEscaped(char32_t c)
{
    return c == '+' || c == '#' || c == '/' || c == '%' || c < 0x20 || (c >= 0x7F && c <= 0x9F)
        || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// UTF-8 of one code point (a lone surrogate too); returns the byte count.
int utf8(char32_t c, unsigned char *out)
{
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

} // namespace

QByteArray topicLevel(const QString &name)
{
    if (name.isEmpty())
        return QByteArrayLiteral("%");
    static const char digits[] = "0123456789ABCDEF";
    QByteArray level;
    level.reserve(name.size());
    const QChar *const units = name.constData();
    const int count = name.size();
    for (int i = 0; i < count; ++i) {
        char32_t c = units[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < count && units[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(units[i], units[i + 1]);
            ++i;
        }
        unsigned char bytes[4];
        const int size = utf8(c, bytes);
        if (!isEscaped(c)) {
            level.append(reinterpret_cast<const char *>(bytes), size);
            continue;
        }
        for (int b = 0; b < size; ++b) {
            level += '%';
            level += digits[bytes[b] >> 4];
            level += digits[bytes[b] & 0x0F];
        }
    }
    return level;
}
