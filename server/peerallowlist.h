#ifndef PEERALLOWLIST_H
#define PEERALLOWLIST_H

#include <QHostAddress>
#include <QPair>
#include <QStringList>
#include <QVector>

// Who may connect: IPv4 and IPv6 addresses and CIDR ranges, as the INI key
// Listen.AllowFrom lists them. Entries without any text but blanks let
// everyone in.
//
// Entries are read strictly: an IPv4 address has four decimal parts without
// leading zeros, so "10.1" or "010.0.0.1" is an error rather than some other
// address. An entry that cannot be read is reported and left out; when every
// entry was left out, nobody is let in, so a typing error never opens the
// server wider than its list; text of separators alone (",") does the same.
class PeerAllowList
{
public:
    PeerAllowList() = default;
    // Each entry may hold several, separated by commas or blanks.
    explicit PeerAllowList(const QStringList &entries);

    // One text per entry that was left out: "'<entry>' ignored: <why>", the
    // entry's control characters escaped (printabletext.h).
    const QStringList &problems() const { return entryProblems; }
    // True when the entries hold nothing but blanks: everyone may connect.
    bool admitsEveryone() const { return !restricted; }
    // The usable entries as they are matched, "10.0.0.0/8, ::1/128".
    QString text() const;

    bool admits(const QHostAddress &peer) const;

private:
    bool parseEntry(const QString &entry, QString &why);

    bool restricted = false;
    QVector<QPair<QHostAddress, int>> ranges; // network address, prefix length
    QStringList entryProblems;
};

#endif // PEERALLOWLIST_H
