#include "app/programlook.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

// Q_INIT_RESOURCE declares a function and must be used outside any namespace.
static void initResources()
{
    // The images live in this static library; the linker drops them unless
    // something refers to them.
    Q_INIT_RESOURCE(resources);
}

void applyProgramLook()
{
    initResources();
    // Without a family of its own, the table would get whatever sans font the
    // machine has first, and a minimal system may have only a monospace one.
    // "Arial" maps to a metric-compatible face where Arial itself is missing.
    QApplication::setFont(QFont(QStringLiteral("Arial"), 10));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orvikdemo-48.png")));
}
