#ifndef LISTENADDRESSES_H
#define LISTENADDRESSES_H

#include <QHostAddress>
#include <QList>
#include <QStringList>

// Where a scanner sends to reach a listener bound to `bound`:port, as
// "192.0.2.7:20002" or "[2001:db8::7]:20002". A listener on every interface
// (0.0.0.0, ::, or both) is reached at the machine's addresses of its
// families, IPv4 first: loopback and link-local ones only when the machine
// has no other.
QStringList listenAddresses(const QHostAddress &bound, quint16 port, const QList<QHostAddress> &machine);
// Whether `bound` is every interface of a family or of both.
bool listensEverywhere(const QHostAddress &bound);
// The same with the addresses that the machine has now.
QStringList listenAddresses(const QHostAddress &bound, quint16 port);

#endif // LISTENADDRESSES_H
