/*
 * Makes up the IP packets of a TCP connection from the data each side sent. open(), send() and
 * close() are thin sequences of segment(), which builds one packet from the two peers' state,
 * appends it and advances the sender's sequence number. Call them in that order, since each
 * packet's numbers follow from those written before it. All packets of one call carry the same
 * time, so their order in the list is what tells them apart.
 */
#include "tools/wireshark/tcpconversation.h"

namespace {

constexpr quint8 ProtocolTcp = 6;
constexpr quint8 HopLimit = 64;
constexpr quint16 Window = 65535;
constexpr int TcpHeaderSize = 20;
constexpr int TcpChecksumAt = 16;
constexpr int Ipv4HeaderSize = 20;
constexpr int Ipv4ChecksumAt = 10;
constexpr quint16 DontFragment = 0x4000;
// Fixed initial sequence numbers keep captures reproducible; Wireshark
// shows them relative to these anyway.
constexpr quint32 ClientInitialSequence = 0x10000000;
constexpr quint32 ServerInitialSequence = 0x20000000;

void appendBigEndian16(QByteArray &out, quint16 value)
{
    out += char(value >> 8);
    out += char(value & 0xFF);
}

void appendBigEndian32(QByteArray &out, quint32 value)
{
    appendBigEndian16(out, quint16(value >> 16));
    appendBigEndian16(out, quint16(value & 0xFFFF));
}

// Overwrites two bytes that must already be there, for checksums filled in after the header is
// built.
void putBigEndian16(QByteArray &out, int at, quint16 value)
{
    out[at] = char(value >> 8);
    out[at + 1] = char(value & 0xFF);
}

// The 16-bit one's complement sum of RFC 1071 over `bytes`, added to `sum`;
// an odd last byte counts as the high half of a word.
quint32 addWords(const QByteArray &bytes, quint32 sum)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int size = bytes.size();
    for (int i = 0; i + 1 < size; i += 2)
        sum += quint32(b[i] << 8 | b[i + 1]);
    if (size % 2)
        sum += quint32(b[size - 1] << 8);
    return sum;
}

quint16 checksumOf(quint32 sum)
{
    // Folding can carry again, hence the loop: 0x2FFFF gives 0x10001, then 2, and the complement
    // is 0xFFFD.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum & 0xFFFF);
}

bool isIpv4(const QHostAddress &address)
{
    bool ok = false;
    address.toIPv4Address(&ok);
    return ok;
}

// Gives 4 bytes for `ipv4`, which needs an address that isIpv4() accepts, and 16 bytes otherwise.
QByteArray addressBytes(const QHostAddress &address, bool ipv4)
{
    QByteArray out;
    if (ipv4) {
        appendBigEndian32(out, address.toIPv4Address());
        return out;
    }
    if (isIpv4(address)) {
        // Beside an IPv6 address, an IPv4 one is written IPv4-mapped: ::ffff:a.b.c.d.
        out = QByteArray(10, '\0') + QByteArray(2, char(0xFF));
        appendBigEndian32(out, address.toIPv4Address());
        return out;
    }
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char *>(v6.c), 16);
}

} // namespace

TcpConversation::TcpConversation(const TcpEndpoint &client, const TcpEndpoint &server)
{
    peers[Client].endpoint = client;
    peers[Client].nextSequence = ClientInitialSequence;
    peers[Server].endpoint = server;
    peers[Server].nextSequence = ServerInitialSequence;
}

void TcpConversation::open(qint64 timeUs)
{
    segment(Client, Syn, QByteArray(), timeUs);
    segment(Server, Syn | Ack, QByteArray(), timeUs);
    segment(Client, Ack, QByteArray(), timeUs);
}

// With a 9-byte client frame right after open(), the client's number goes from 0x10000001 to
// 0x1000000A, and the server's empty ACK carries that as its acknowledgement.
void TcpConversation::send(Side from, const QByteArray &bytes, qint64 timeUs)
{
    segment(from, Push | Ack, bytes, timeUs);
    segment(from == Client ? Server : Client, Ack, QByteArray(), timeUs);
}

void TcpConversation::close(Side first, qint64 timeUs)
{
    const Side second = first == Client ? Server : Client;
    segment(first, Fin | Ack, QByteArray(), timeUs);
    segment(second, Fin | Ack, QByteArray(), timeUs);
    segment(first, Ack, QByteArray(), timeUs);
}

void TcpConversation::segment(Side from, quint8 flags, const QByteArray &payload, qint64 timeUs)
{
    Peer &sender = peers[from];
    const Peer &receiver = peers[from == Client ? Server : Client];
    // Both ends decide the family, so it is the same for either direction of a conversation.
    const bool ipv4 = isIpv4(sender.endpoint.address) && isIpv4(receiver.endpoint.address);
    const QByteArray source = addressBytes(sender.endpoint.address, ipv4);
    const QByteArray destination = addressBytes(receiver.endpoint.address, ipv4);

    QByteArray tcp;
    tcp.reserve(TcpHeaderSize + payload.size());
    appendBigEndian16(tcp, sender.endpoint.port);
    appendBigEndian16(tcp, receiver.endpoint.port);
    appendBigEndian32(tcp, sender.nextSequence);
    // Only the opening SYN has no Ack flag; its field is 0.
    appendBigEndian32(tcp, (flags & Ack) ? receiver.nextSequence : 0);
    // The header length in 32-bit words sits in the upper four bits: 5 words give 0x50.
    tcp += char((TcpHeaderSize / 4) << 4);
    tcp += char(flags);
    appendBigEndian16(tcp, Window);
    appendBigEndian16(tcp, 0); // checksum, below
    appendBigEndian16(tcp, 0); // urgent pointer
    tcp += payload;

    // Summed into the TCP checksum but not written to the packet. Its layout differs by family:
    // IPv4 has 16-bit protocol and length, IPv6 a 32-bit length first. Its size is even in both,
    // so the sum of the segment can follow on directly.
    QByteArray pseudoHeader = source + destination;
    if (ipv4) {
        appendBigEndian16(pseudoHeader, ProtocolTcp);
        appendBigEndian16(pseudoHeader, quint16(tcp.size()));
    } else {
        appendBigEndian32(pseudoHeader, quint32(tcp.size()));
        appendBigEndian32(pseudoHeader, ProtocolTcp);
    }
    // Must run while the checksum field is still 0, as the field is part of the sum.
    putBigEndian16(tcp, TcpChecksumAt, checksumOf(addWords(tcp, addWords(pseudoHeader, 0))));

    QByteArray ip;
    if (ipv4) {
        ip += char(0x45); // version 4, five words of header
        ip += char(0);
        appendBigEndian16(ip, quint16(Ipv4HeaderSize + tcp.size()));
        // One counter serves both directions, so the ids number the packets in the order they are
        // written.
        appendBigEndian16(ip, nextIpId++);
        appendBigEndian16(ip, DontFragment);
        ip += char(HopLimit);
        ip += char(ProtocolTcp);
        appendBigEndian16(ip, 0); // checksum, below
        ip += source + destination;
        // `ip` holds just the 20 header bytes here; the IPv4 checksum does not cover the segment,
        // which is joined on below.
        putBigEndian16(ip, Ipv4ChecksumAt, checksumOf(addWords(ip, 0)));
    } else {
        appendBigEndian32(ip, 0x60000000); // version 6, no traffic class or flow label
        appendBigEndian16(ip, quint16(tcp.size()));
        ip += char(ProtocolTcp);
        ip += char(HopLimit);
        ip += source + destination;
    }
    captured.append({ timeUs, ip + tcp });

    // Advanced after the packet is built, because the header carries the number of the segment's
    // first byte.
    sender.nextSequence += quint32(payload.size());
    // SYN and FIN take up one sequence number each, though they carry no data; a bare ACK takes
    // none.
    if (flags & (Syn | Fin))
        sender.nextSequence += 1;
}
