#ifndef REFERENCEFRAME_H
#define REFERENCEFRAME_H

#include <QByteArray>
#include <QString>

// Frames for test cases too large to write out byte by byte. Built here, bit
// by bit, independently of the table-driven code under test; the tests of the
// worked examples keep their bytes literal.
namespace ReferenceFrame {

// CRC-16/MCRF4XX computed one bit at a time.
inline quint16 crc(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return crc;
}

// Start byte, length, fixed byte, payload and CRC; `length` overrides the
// length field when it is not -1.
inline QByteArray frame(const QByteArray &payload, char fixedByte = char(0xFF), int length = -1)
{
    const int l = length < 0 ? payload.size() + 6 : length;
    QByteArray out;
    out += char(0x02);
    out += char((l >> 8) & 0xFF);
    out += char(l & 0xFF);
    out += fixedByte;
    out += payload;
    const quint16 c = crc(out);
    out += char(c & 0xFF);
    out += char(c >> 8);
    return out;
}

// The hex log text of a whole frame: a bar after the header and before the CRC.
inline QString hexText(const QByteArray &frame)
{
    QString text = QString::fromLatin1(frame.toHex(' ').toUpper()) + QLatin1Char(' ');
    text[3 * 3 + 2] = QLatin1Char('|');
    text[3 * (frame.size() - 3) + 2] = QLatin1Char('|');
    return text;
}

// `count` bytes that run through every value.
inline QByteArray pattern(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        bytes[i] = char((i * 7 + 3) & 0xFF);
    return bytes;
}

} // namespace ReferenceFrame

#endif // REFERENCEFRAME_H
