#ifndef SERVERNAME_H
#define SERVERNAME_H

#include <QString>

// The name that tells this server apart from others that report to the same
// place: the machine's host name, "localhost" when the system has none.
QString defaultServerName();

// `configured` ([History] ServerName), or the default when it is empty: the
// history rows and the broker's status topic carry the same name.
QString serverName(const QString &configured);

#endif // SERVERNAME_H
