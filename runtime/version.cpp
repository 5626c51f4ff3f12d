/*
 * Pads the minor number with zeros: 1 and 5 give "1.05".
 */
#include "runtime/version.h"

QString versionText()
{
    return QStringLiteral("%1.%2")
        .arg(OVD_VERSION_MAJOR)
        .arg(OVD_VERSION_MINOR, 2, 10, QLatin1Char('0'));
}
