#ifndef BROKERTESTEVENT_H
#define BROKERTESTEVENT_H

#include "stores/scannerevent.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>

// An answered barcode event as the publisher gets it, answered with
// LED-Green permanent 1.0 s (the worked example of the output command).
inline ScannerEvent brokerTestEvent(const QString &scannerId, const QString &uid)
{
    ScannerEvent e;
    e.scannerId = scannerId;
    e.uidType = QStringLiteral("Barcode");
    e.uid = uid;
    e.actionText = QStringLiteral("Ok");
    e.received = QDateTime::currentDateTimeUtc();
    e.peer = QHostAddress(QStringLiteral("127.0.0.1"));
    e.peerPort = 50432;
    e.answer = QByteArray::fromHex("02000DFF7201012101000A04EB");
    e.answerSent = true;
    return e;
}

#endif // BROKERTESTEVENT_H
