#include "web/hostcheck.h"

#include <QHostInfo>
#include <QNetworkInterface>

#include <algorithm>
#include <cctype>

namespace {

QString hostName(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QLatin1Char('[') + address.toString().toLower() + QLatin1Char(']');
    return address.toString();
}

} // namespace

HostCheck::HostCheck(const QHostAddress &address, quint16 port)
    : port(port)
{
    for (const char *name : {"localhost", "127.0.0.1", "[::1]"})
        names.insert(QLatin1String(name));
    if (address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 || address == QHostAddress::Any) {
        addName(QHostInfo::localHostName());
        for (const QHostAddress &own : QNetworkInterface::allAddresses()) {
            if (own.scopeId().isEmpty())
                names.insert(hostName(own));
        }
    } else {
        names.insert(hostName(address));
    }
}

void HostCheck::addName(const QString &name)
{
    if (!name.isEmpty())
        names.insert(name.toLower());
}

bool HostCheck::admits(const QByteArray &host) const
{
    // Names and ports are printable ASCII; anything else (a NUL that would
    // end the name early, say) names no one.
    if (host.isEmpty()
        || std::any_of(host.cbegin(), host.cend(), [](char c) { return uchar(c) <= 0x20 || uchar(c) >= 0x7F; }))
        return false;
    // The port follows the last colon after a closing bracket, if any.
    const int bracket = host.lastIndexOf(']');
    const int colon = host.lastIndexOf(':');
    QByteArray name = host;
    quint16 given = 80;
    if (colon > bracket && (bracket >= 0 || host.indexOf(':') == colon)) {
        const QByteArray digits = host.mid(colon + 1);
        bool ok = false;
        const uint number = digits.toUInt(&ok);
        if (!ok || digits.isEmpty() || digits.size() > 5 || number > 0xFFFF || !std::isdigit(uchar(digits.at(0))))
            return false;
        given = quint16(number);
        name = host.left(colon);
    }
    return given == port && names.contains(QString::fromLatin1(name.constData(), name.size()).toLower());
}

bool HostCheck::admitsOrigin(const QByteArray &origin) const
{
    const QByteArray scheme = origin.startsWith("https://") ? QByteArray("https://") : QByteArray("http://");
    if (!origin.startsWith(scheme))
        return false;
    const QByteArray host = origin.mid(scheme.size());
    return !host.contains('/') && admits(host);
}
