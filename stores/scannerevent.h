#ifndef SCANNEREVENT_H
#define SCANNEREVENT_H

#include "stores/eventresult.h"
#include "stores/ipv4mapped.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <QTypeInfo>

// One handled event: the five fields the window shows as a table row, and
// what a line on stdout, the history or a broker needs beyond them.
struct ScannerEvent
{
    QString scannerId;
    QString uidType;
    QString uid;
    QString buttons;
    QString actionText;

    QDateTime received {};  // UTC, with milliseconds: when the notification was decoded
    QHostAddress peer {};   // the scanner's address as the socket saw it
    quint16 peerPort = 0;
    QByteArray answer {};   // the whole output command frame; empty when the action has none
    bool answerSent = false; // the frame was handed to the system for the scanner
    QByteArray key {};      // 16 random bytes naming this event wherever it is stored; empty when none

    // How the exchange ended. A failed one carries what is known of it: the
    // peer and the time always, the fields of the notification when it
    // decoded.
    EventResult result = EventResult::Answered;
    QString detail {};  // a failure's reason in words, for the details and a tooltip; else empty
    // How many exchanges this event stands for: a flood of failures from one
    // peer comes as one event a second with their number.
    int exchanges = 1;
    // Answered: from `received` to the answer handed to the system, in
    // milliseconds, as the event thread measured it; else -1.
    qint64 answerMs = -1;
};
Q_DECLARE_TYPEINFO(ScannerEvent, Q_MOVABLE_TYPE);

inline bool operator==(const ScannerEvent &a, const ScannerEvent &b)
{
    return a.scannerId == b.scannerId && a.uidType == b.uidType && a.uid == b.uid
        && a.buttons == b.buttons && a.actionText == b.actionText && a.received == b.received
        && a.peer == b.peer && a.peerPort == b.peerPort && a.answer == b.answer
        && a.answerSent == b.answerSent && a.key == b.key && a.result == b.result
        && a.detail == b.detail && a.exchanges == b.exchanges && a.answerMs == b.answerMs;
}

inline bool operator!=(const ScannerEvent &a, const ScannerEvent &b)
{
    return !(a == b);
}

// The peer as every record of an event gives it: "192.0.2.7:50123",
// "[2001:db8::7]:50123" (an IPv4-mapped address as IPv4), empty when unknown.
inline QString peerText(const ScannerEvent &event)
{
    if (event.peer.isNull())
        return QString();
    const QHostAddress peer = unmappedAddress(event.peer);
    if (peer.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(peer.toString()).arg(event.peerPort);
    return QStringLiteral("%1:%2").arg(peer.toString()).arg(event.peerPort);
}

#endif // SCANNEREVENT_H
