/*
 * Turns a bound address and port into the texts under which the listener can be reached. A
 * specific address yields itself; a wildcard is replaced by the machine's addresses, filtered by
 * family, ordered, and cut to the best reachable rank.
 */
#include "host/listenaddresses.h"

#include <QNetworkInterface>

#include <algorithm>

namespace {

QString addressText(const QHostAddress &address, quint16 port)
{
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(address.toString()).arg(port);
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

bool servedBy(const QHostAddress &bound, const QHostAddress &address)
{
    // Qt listens on :: for IPv6 alone; only its Any takes both families.
    if (bound == QHostAddress::AnyIPv4)
        return address.protocol() == QAbstractSocket::IPv4Protocol;
    if (bound == QHostAddress::AnyIPv6)
        return address.protocol() == QAbstractSocket::IPv6Protocol;
    return address.protocol() == QAbstractSocket::IPv4Protocol
        || address.protocol() == QAbstractSocket::IPv6Protocol;
}

// Lower is better: an address that other machines reach, then one that
// only the link reaches, then the machine's own.
int rank(const QHostAddress &address)
{
    if (address.isLoopback())
        return 2;
    return address.isLinkLocal() ? 1 : 0;
}

} // namespace

bool listensEverywhere(const QHostAddress &bound)
{
    return bound == QHostAddress::Any || bound == QHostAddress::AnyIPv4 || bound == QHostAddress::AnyIPv6;
}

QStringList listenAddresses(const QHostAddress &bound, quint16 port, const QList<QHostAddress> &machine)
{
    if (!listensEverywhere(bound))
        return {addressText(bound, port)};

    QList<QHostAddress> candidates;
    for (const QHostAddress &address : machine) {
        if (servedBy(bound, address) && !candidates.contains(address))
            candidates.append(address);
    }
    // With no address of the right family, the wildcard itself is given, so the list is never
    // empty.
    if (candidates.isEmpty())
        return {addressText(bound, port)};
    const int best = rank(*std::min_element(candidates.cbegin(), candidates.cend(),
                                            [](const QHostAddress &a, const QHostAddress &b) {
                                                return rank(a) < rank(b);
                                            }));
    // IPv4 first, each family in the order the machine gives.
    std::stable_sort(candidates.begin(), candidates.end(), [](const QHostAddress &a, const QHostAddress &b) {
        // Compares nothing but the family, so the stable sort leaves equal elements in the
        // machine's order.
        return a.protocol() == QAbstractSocket::IPv4Protocol && b.protocol() != QAbstractSocket::IPv4Protocol;
    });
    QStringList texts;
    for (const QHostAddress &address : qAsConst(candidates)) {
        if (rank(address) == best)
            texts.append(addressText(address, port));
    }
    return texts;
}

QStringList listenAddresses(const QHostAddress &bound, quint16 port)
{
    return listenAddresses(bound, port, QNetworkInterface::allAddresses());
}
