/*
 * Builds event frames for tests: eventNotification() lays out the payload and scannerFrame() wraps
 * it.
 */
#include "support/scannerframes.h"
#include "support/referenceframe.h"

QByteArray scannerFrame(const QByteArray &payload)
{
    return ReferenceFrame::frame(payload);
}

QByteArray eventNotification(const QByteArray &scannerId, quint8 uidType, quint8 uidSubType,
                             const QByteArray &uid, quint8 buttonBits)
{
    QByteArray payload = QByteArray::fromHex("22 00 81 05 00000000");
    payload.append(char(uidType));
    payload.append(char(uidSubType));
    // The length takes one byte, so a UID may have at most 255 bytes; 256 would be written as 0.
    // The scanner ID has the same limit.
    payload.append(char(uid.size()));
    payload.append(uid);
    payload.append(char(buttonBits));
    payload.append(char(0x00));
    payload.append(char(0x00));
    payload.append(char(scannerId.size()));
    payload.append(scannerId);
    // A 4-byte UID and a 3-byte ID make a payload of 22 bytes and a length field of 28.
    return scannerFrame(payload);
}
