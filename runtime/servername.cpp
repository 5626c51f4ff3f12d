/*
 * Prefers the configured name; without one, the system is asked again on each call.
 */
#include "runtime/servername.h"

#include <QSysInfo>

QString defaultServerName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

QString serverName(const QString &configured)
{
    return configured.isEmpty() ? defaultServerName() : configured;
}
