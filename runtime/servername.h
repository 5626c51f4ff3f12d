#ifndef SERVERNAME_H
#define SERVERNAME_H

#include <QString>

// The name that tells this server apart from others that report to the same
// place: the machine's host name, "localhost" when the system has none.
QString defaultServerName();

#endif // SERVERNAME_H
