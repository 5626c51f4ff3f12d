#ifndef SERVERNAME_H
#define SERVERNAME_H

#include <QString>

// The name that a server gives its records when the INI file names none:
// the host name, so that several servers writing to one place stay apart.
QString defaultServerName();

#endif // SERVERNAME_H
