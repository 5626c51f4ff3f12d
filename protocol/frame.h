#ifndef FRAME_H
#define FRAME_H

#include <QString>
#include <QtGlobal>

// One frame on a scanner connection:
//   0x02 | length L (2 bytes, big-endian) | 0xFF | payload (L - 6) | CRC (2 bytes, little-endian)
// L counts the whole frame, start byte and CRC included.
namespace Frame {
constexpr int MaxSize = 8096;             // the size of the thread's frame buffers
constexpr int Overhead = 6;               // start, length, fixed byte, CRC
constexpr int LengthKnownAt = 3;          // start byte and the two length bytes
constexpr int MaxPayload = MaxSize - Overhead;
constexpr unsigned char StartByte = 0x02;
constexpr unsigned char FixedByte = 0xFF;
}

// What a frame's first LengthKnownAt bytes say: a start byte other than
// StartByte, or a length L that cannot hold the header and the CRC or does
// not fit a frame buffer, makes the whole frame unusable.
enum class FrameHeader { Ok, BadStartByte, TooShort, TooLong };

// Checks the header at `frame` (LengthKnownAt bytes present) and, whatever
// the verdict, stores the length L it declares in `frameLength`.
FrameHeader checkFrameHeader(const char *frame, int *frameLength);

// CRC-16/MCRF4XX of `count` bytes.
quint16 crc16(const char *bytes, int count);

// Writes the frame around `payload` into `out` (room for length + 6 bytes)
// and returns its length. Tests no limit; the caller does.
int buildFrame(const char *payload, int length, char *out);

// Verifies start byte, L and CRC of a frame whose L bytes are present, and
// copies out its payload. An L above MaxSize is not checked here: the caller
// that holds L bytes decides on it. On false neither output is written.
bool checkFrame(const char *frame, char *payload, int *payloadLength);

// Each writes or reads two bytes at the cursor and moves it past them.
void putBigEndian16(quint16 value, char *&cursor);
quint16 getBigEndian16(const unsigned char *&cursor);
void putLittleEndian16(quint16 value, char *&cursor);
quint16 getLittleEndian16(const unsigned char *&cursor);

// Two upper-case hex digits, high nibble first.
QString byteToHex(unsigned char byte);

// `prefix` followed by the bytes in hex, each followed by a blank, except a
// bar after the fourth byte and before the last two, so a whole frame reads
// "02 00 09 FF|22 00 00|01 66 ".
QString hexDump(const QString &prefix, const char *bytes, int count);

#endif // FRAME_H
