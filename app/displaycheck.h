#ifndef DISPLAYCHECK_H
#define DISPLAYCHECK_H

#include <QString>
#include <QStringList>

// Why the window cannot open, as the one line the program prints before it
// exits; empty when it can, or when the command line or QT_QPA_PLATFORM
// names a platform, which Qt then opens or refuses itself. Runs before
// QApplication, which aborts the process when no display can be reached.
QString displayProblem(const QStringList &arguments);

#endif // DISPLAYCHECK_H
