#ifndef HOSTCHECK_H
#define HOSTCHECK_H

#include <QByteArray>
#include <QHostAddress>
#include <QSet>
#include <QString>

// Whether a request's Host (and Origin) names this interface: the address
// it listens on and the loopback names, with its port. A page on another
// site whose name resolves to this machine (DNS rebinding) sends its own
// name and is refused.
class HostCheck
{
public:
    HostCheck() = default;
    // An address that stands for every interface (0.0.0.0, ::) admits the
    // machine's name and each address of its interfaces.
    HostCheck(const QHostAddress &address, quint16 port);

    // "127.0.0.1:20080", "localhost:20080", "[::1]:20080"; without a port
    // only where the port is 80. Names compare without regard to case.
    bool admits(const QByteArray &host) const;
    // "http://" or "https://<a Host that admits()>"; "null" and other schemes are refused.
    bool admitsOrigin(const QByteArray &origin) const;

    void addName(const QString &name);

private:
    QSet<QString> names; // lower case; IPv6 addresses in brackets
    quint16 port = 0;
};

#endif // HOSTCHECK_H
