#ifndef TCPCONVERSATION_H
#define TCPCONVERSATION_H

#include <QByteArray>
#include <QHostAddress>
#include <QVector>
#include <QtGlobal>

struct TcpEndpoint
{
    QHostAddress address;
    quint16 port = 0;
};

// One IP packet as it went over the wire, at a time in microseconds since the epoch.
struct CapturedPacket
{
    qint64 timeUs = 0;
    QByteArray ip;
};

// The packets of one TCP connection made up from what each side sent: a
// handshake, data segments each acknowledged by the other side, and a close,
// with sequence numbers, acknowledgements and checksums as a real stack
// would write them. Both addresses are written in one family: IPv4 when both
// are IPv4 or IPv4-mapped, else IPv6.
class TcpConversation
{
public:
    enum Side { Client, Server };

    TcpConversation(const TcpEndpoint &client, const TcpEndpoint &server);

    void open(qint64 timeUs);                                     // SYN, SYN-ACK, ACK
    void send(Side from, const QByteArray &bytes, qint64 timeUs); // one segment and its ACK
    void close(Side first, qint64 timeUs);                        // FIN, FIN, ACK

    const QVector<CapturedPacket> &packets() const { return captured; }

private:
    enum Flags : quint8 { Fin = 0x01, Syn = 0x02, Push = 0x08, Ack = 0x10 };

    struct Peer
    {
        TcpEndpoint endpoint;
        quint32 nextSequence = 0;
    };

    // Writes one segment from `from` to the other side, acknowledging all
    // the other side has sent, and advances `from`'s sequence number.
    void segment(Side from, quint8 flags, const QByteArray &payload, qint64 timeUs);

    Peer peers[2];
    quint16 nextIpId = 1;
    QVector<CapturedPacket> captured;
};

#endif // TCPCONVERSATION_H
