#ifndef NOTIFICATIONBUILDER_H
#define NOTIFICATIONBUILDER_H

#include "protocol/uidtext.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// What a scanner reports in one event notification (command 0x22), as the
// simulator and the window's test event send it. Each block is sent only
// when its flag is set.
struct NotificationContent
{
    enum ButtonBits : quint8 { Trigger = 0x01, Left = 0x02, Right = 0x04 };
    enum UidTypeByte : quint8 { UidEpc = ::UidTypeByte::Epc, UidBarcode = ::UidTypeByte::Barcode };
    enum EpcSubType : quint8 { EpcOnly = ::UidTypeByte::EpcOnly, EpcWithTid = ::UidTypeByte::EpcWithTid };

    bool hasUid = false;
    quint8 uidType = 0;
    quint8 uidSubType = 0;
    QByteArray uid;              // at most 255 bytes

    bool hasData = false;
    QByteArray data;             // at most 65535 bytes

    bool hasButtons = false;
    quint8 buttonBits = 0;

    bool hasHardwareAddress = false;
    QByteArray hardwareAddress;  // exactly six bytes

    bool hasScannerId = false;
    QByteArray scannerId;        // at most 255 bytes
};

// Builds the payload of the event notification, the inverse of the server's
// walk over it: command, a byte the server skips, the flags, two 16-bit
// zeros, then the blocks that are present. Returns false, with the reason in
// `error`, when a block does not fit its length field or the payload does
// not fit one frame.
bool buildNotification(const NotificationContent &event, QByteArray &payload, QString &error);

#endif // NOTIFICATIONBUILDER_H
