/*
 * Builds frames as bytes for the tests: eventNotification() assembles a payload, and
 * scannerFrame() puts a four-byte header before it and a checksum after it.
 */
#include "scannerframes.h"

namespace {

// Bit by bit, so that it does not share the table of the code under test.
quint16 crcMcrf4xx(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return crc;
}

} // namespace

QByteArray scannerFrame(const QByteArray &payload)
{
    // The length counts the whole frame, with four header and two checksum bytes: a payload of 3
    // bytes gives 9, sent as 00 09.
    const int length = payload.size() + 6;
    QByteArray frame;
    frame.append(char(0x02));
    frame.append(char(length >> 8));
    frame.append(char(length & 0xFF));
    frame.append(char(0xFF));
    frame.append(payload);
    // The checksum covers header and payload and goes out low byte first, unlike the length.
    const quint16 crc = crcMcrf4xx(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

QByteArray eventNotification(const QByteArray &scannerId, quint8 uidType, quint8 uidSubType,
                             const QByteArray &uid, quint8 buttonBits)
{
    QByteArray payload = QByteArray::fromHex("22 00 81 05 00000000");
    payload.append(char(uidType));
    payload.append(char(uidSubType));
    // One byte holds the size, so a UID can have at most 255 bytes.
    payload.append(char(uid.size()));
    payload.append(uid);
    payload.append(char(buttonBits));
    payload.append(char(0x00));
    payload.append(char(0x00));
    payload.append(char(scannerId.size()));
    payload.append(scannerId);
    return scannerFrame(payload);
}
