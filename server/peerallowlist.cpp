#include "server/peerallowlist.h"
#include "stores/ipv4mapped.h"
#include "runtime/printabletext.h"

#include <QRegularExpression>

#include <cctype>

namespace {

constexpr int MappedPrefix = 96; // ::ffff:0:0/96 holds the IPv4-mapped addresses

// Four decimal parts 0..255 without leading zeros; Qt's own reader also
// takes "10.1" or octal parts, which nobody means in an allow list.
bool parseIPv4(const QString &text, QHostAddress &address)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 value = 0;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const uint number = part.toUInt();
        if (number > 255)
            return false;
        value = (value << 8) | number;
    }
    address.setAddress(value);
    return true;
}

} // namespace

PeerAllowList::PeerAllowList(const QStringList &entries)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString &entry : entries) {
        const QStringList parts = entry.split(separators, Qt::SkipEmptyParts);
        // Text of separators alone is a typing error, and it lets nobody in.
        if (parts.isEmpty() && !entry.trimmed().isEmpty()) {
            restricted = true;
            entryProblems.append(
                QStringLiteral("'%1' ignored: names no address").arg(printableText(entry.trimmed())));
        }
        for (const QString &part : parts) {
            restricted = true;
            QString why;
            if (!parseEntry(part, why))
                entryProblems.append(QStringLiteral("'%1' ignored: %2").arg(printableText(part), why));
        }
    }
}

bool PeerAllowList::parseEntry(const QString &entry, QString &why)
{
    // Qt's address reader stops at some characters and skips others; only
    // what an address or a prefix is made of reaches it.
    for (const QChar c : entry) {
        if (!(c.unicode() < 0x80 && std::isxdigit(c.toLatin1())) && c != QLatin1Char(':')
            && c != QLatin1Char('.') && c != QLatin1Char('/')) {
            why = QStringLiteral("holds a character that no address has");
            return false;
        }
    }
    const int slash = entry.indexOf(QLatin1Char('/'));
    const QString addressText = slash < 0 ? entry : entry.left(slash);

    QHostAddress address;
    int maxPrefix = 32;
    if (addressText.contains(QLatin1Char(':'))) {
        if (!address.setAddress(addressText) || address.protocol() != QAbstractSocket::IPv6Protocol) {
            why = QStringLiteral("not an IPv6 address");
            return false;
        }
        maxPrefix = 128;
    } else if (!parseIPv4(addressText, address)) {
        why = QStringLiteral("not an IPv4 address (four numbers 0-255, no leading zeros)");
        return false;
    }

    int prefix = maxPrefix;
    if (slash >= 0) {
        const QString prefixText = entry.mid(slash + 1);
        bool isNumber = prefixText.size() <= 3 && !prefixText.isEmpty();
        for (const QChar c : prefixText)
            isNumber = isNumber && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        prefix = isNumber ? prefixText.toInt() : -1;
        if (prefix < 0 || prefix > maxPrefix) {
            why = QStringLiteral("the prefix length must be a number from 0 to %1").arg(maxPrefix);
            return false;
        }
    }

    // A mapped range is kept as the IPv4 range it stands for.
    if (maxPrefix == 128 && prefix >= MappedPrefix) {
        const QHostAddress ipv4 = unmappedAddress(address);
        if (ipv4.protocol() == QAbstractSocket::IPv4Protocol) {
            address = ipv4;
            prefix -= MappedPrefix;
        }
    }
    // Written as the network, whatever host bits the entry had.
    const QPair<QHostAddress, int> range = QHostAddress::parseSubnet(
        QStringLiteral("%1/%2").arg(address.toString()).arg(prefix));
    ranges.append(range.first.isNull() ? qMakePair(address, prefix) : range);
    return true;
}

QString PeerAllowList::text() const
{
    QStringList texts;
    for (const auto &range : ranges)
        texts.append(QStringLiteral("%1/%2").arg(range.first.toString()).arg(range.second));
    return texts.join(QLatin1String(", "));
}

bool PeerAllowList::admits(const QHostAddress &peer) const
{
    if (!restricted)
        return true;
    const QHostAddress address = unmappedAddress(peer);
    for (const auto &range : ranges) {
        if (address.isInSubnet(range.first, range.second))
            return true;
    }
    return false;
}
