#ifndef IPV4MAPPED_H
#define IPV4MAPPED_H

#include <QHostAddress>

// The IPv4 address for an IPv4-mapped IPv6 address (::ffff:a.b.c.d), as a
// dual-stack listener sees IPv4 peers; any other address unchanged. Qt's own
// toIPv4Address() also turns "::" into 0.0.0.0, which is not the same peer.
inline QHostAddress unmappedAddress(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 10; ++i) {
        if (bytes[i] != 0)
            return address;
    }
    if (bytes[10] != 0xFF || bytes[11] != 0xFF)
        return address;
    return QHostAddress(quint32(bytes[12]) << 24 | quint32(bytes[13]) << 16
                        | quint32(bytes[14]) << 8 | quint32(bytes[15]));
}

#endif // IPV4MAPPED_H
