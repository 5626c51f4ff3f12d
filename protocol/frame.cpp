#include "protocol/frame.h"

#include <array>
#include <cstring>

namespace {

// CRC-16/MCRF4XX: reflected polynomial 0x8408 (0x1021 reversed), preset
// 0xFFFF, no final XOR. Check value for "123456789" is 0x6F91.
constexpr quint16 CrcPolynomial = 0x8408;
constexpr quint16 CrcPreset = 0xFFFF;

// Entry i is the register after i has been shifted through eight single-bit steps; entry 1 is
// 0x1189.
constexpr std::array<quint16, 256> makeCrcTable()
{
    std::array<quint16, 256> table{};
    for (int i = 0; i < 256; ++i) {
        quint16 crc = quint16(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ CrcPolynomial) : quint16(crc >> 1);
        table[std::size_t(i)] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> crcTable = makeCrcTable();

} // namespace

quint16 crc16(const char *bytes, int count)
{
    quint16 crc = CrcPreset;
    for (int i = 0; i < count; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        // One lookup replaces eight bit steps. For a first byte 0x02, the index is (0xFFFF ^ 0x02)
        // & 0xFF = 0xFD.
        crc = quint16((crc >> 8) ^ crcTable[(crc ^ b) & 0xFF]);
    }
    return crc;
}

FrameHeader checkFrameHeader(const char *frame, int *frameLength)
{
    const unsigned char *cursor = reinterpret_cast<const unsigned char *>(frame);
    const unsigned char start = *cursor++;
    *frameLength = getBigEndian16(cursor);
    // The start byte is judged before the length, so a frame wrong in both reports BadStartByte.
    if (start != Frame::StartByte)
        return FrameHeader::BadStartByte;
    if (*frameLength > Frame::MaxSize)
        return FrameHeader::TooLong;
    // Shorter than the header and CRC: no frame at all, and reading the CRC
    // would land before the start of the buffer.
    if (*frameLength < Frame::Overhead)
        return FrameHeader::TooShort;
    return FrameHeader::Ok;
}

int buildFrame(const char *payload, int length, char *out)
{
    const int frameLength = length + Frame::Overhead;
    char *cursor = out;
    *cursor++ = char(Frame::StartByte);
    // Three payload bytes give L = 9, written as 00 09.
    putBigEndian16(quint16(frameLength), cursor);
    *cursor++ = char(Frame::FixedByte);
    // memcpy() must not get a null pointer even for zero bytes, so an empty payload may be null.
    if (length > 0)
        std::memcpy(cursor, payload, std::size_t(length));
    cursor += length;
    // Comes last because the CRC covers the start byte, length, fixed byte and payload already in
    // `out`.
    putLittleEndian16(crc16(out, frameLength - 2), cursor);
    return frameLength;
}

bool checkFrame(const char *frame, char *payload, int *payloadLength)
{
    int frameLength = 0;
    const FrameHeader header = checkFrameHeader(frame, &frameLength);
    if (header == FrameHeader::BadStartByte || header == FrameHeader::TooShort)
        return false;
    // With L = 9 the CRC stands at offsets 7 and 8. TooShort had to return first, since L = 1
    // would point before the frame.
    const unsigned char *crcAt = reinterpret_cast<const unsigned char *>(frame) + frameLength - 2;
    if (crc16(frame, frameLength - 2) != getLittleEndian16(crcAt))
        return false;
    *payloadLength = frameLength - Frame::Overhead;
    if (*payloadLength > 0)
        std::memcpy(payload, frame + 4, std::size_t(*payloadLength));
    return true;
}

void putBigEndian16(quint16 value, char *&cursor)
{
    *cursor++ = char(value >> 8);
    *cursor++ = char(value & 0xFF);
}

quint16 getBigEndian16(const unsigned char *&cursor)
{
    // The bytes are unsigned, so 00 90 reads as 0x0090 without a sign extension.
    const quint16 value = quint16((cursor[0] << 8) | cursor[1]);
    cursor += 2;
    return value;
}

void putLittleEndian16(quint16 value, char *&cursor)
{
    *cursor++ = char(value & 0xFF);
    *cursor++ = char(value >> 8);
}

quint16 getLittleEndian16(const unsigned char *&cursor)
{
    const quint16 value = quint16(cursor[0] | (cursor[1] << 8));
    cursor += 2;
    return value;
}

QString byteToHex(unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    const QChar pair[2] = { QLatin1Char(digits[byte >> 4]), QLatin1Char(digits[byte & 0x0F]) };
    return QString(pair, 2);
}

QString hexDump(const QString &prefix, const char *bytes, int count)
{
    QString text = prefix;
    text.reserve(prefix.size() + 3 * count);
    for (int i = 0; i < count; ++i) {
        text += byteToHex(static_cast<unsigned char>(bytes[i]));
        // Nine bytes get bars after indexes 3 and 6. In a six-byte frame both conditions meet at
        // index 3 and give one bar.
        text += (i == 3 || i == count - 3) ? QLatin1Char('|') : QLatin1Char(' ');
    }
    return text;
}
