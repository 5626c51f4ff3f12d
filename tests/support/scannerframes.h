#ifndef SCANNERFRAMES_H
#define SCANNERFRAMES_H

#include <QByteArray>

// What a scanner puts on the wire, built independently of the code under test.

// The frame around `payload`: 0x02, length (big-endian), 0xFF, payload, CRC
// (CRC-16/MCRF4XX, low byte first).
QByteArray scannerFrame(const QByteArray &payload);

// An event notification frame with a UID block, a buttons block and a
// scanner-ID block.
QByteArray eventNotification(const QByteArray &scannerId, quint8 uidType, quint8 uidSubType,
                             const QByteArray &uid, quint8 buttonBits);

#endif // SCANNERFRAMES_H
