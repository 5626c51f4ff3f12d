#ifndef VERSION_H
#define VERSION_H

#include <QString>

// The version as both programs show it: "major.minor" with a two-digit minor.
QString versionText();

#endif // VERSION_H
