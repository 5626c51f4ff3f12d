#include "runtime/commandline.h"
#include "server/connectionlimits.h"
#include "app/displaycheck.h"
#include "app/ovdmain.h"
#include "app/programlook.h"
#include "runtime/signalwatcher.h"
#include "runtime/version.h"

#include <QApplication>
#include <QThread>

#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

QStringList argumentList(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char *argv[])
{
    // Each scanner connection takes a descriptor; the soft limit is often
    // 1024 while the hard one allows far more.
    ConnectionLimits::raiseDescriptorLimit();
#if defined(__GLIBC__)
    // Each connection is a thread, and glibc spreads threads over up to eight
    // arenas per core, each keeping free memory of its own. Connection threads
    // allocate little and seldom at the same time: two per core serve them.
    mallopt(M_ARENA_MAX, 2 * QThread::idealThreadCount());
#endif

    // Answered before QApplication, which needs a display; the help text
    // needs an application object of some kind.
    {
        CommandLine early;
        const CommandLine::Result result = early.preParse(argumentList(argc, argv));
        if (result != CommandLine::Run) {
            QCoreApplication app(argc, argv);
            return early.finish(result);
        }
    }

    // QApplication aborts without a display; this says why and how to go on.
    const QString noDisplay = displayProblem(argumentList(argc, argv));
    if (!noDisplay.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(noDisplay));
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvikdemo"));
    QApplication::setApplicationVersion(versionText());
    applyProgramLook();

    CommandLine commandLine;
    const CommandLine::Result result = commandLine.parse(QApplication::arguments());
    if (result != CommandLine::Run)
        return commandLine.finish(result);

    // Installed before the window exists, because the window's constructor
    // starts the listener; a signal that comes early waits in the pipe until
    // the event loop runs.
    SignalWatcher signalWatcher;

    OvdMain window(commandLine.options());
    // Ctrl+C, kill or the end of the desktop session close the window just
    // as the user would, so the threads stop and the settings are saved.
    QObject::connect(&signalWatcher, &SignalWatcher::received, &window, &QWidget::close);
    window.show();
    return app.exec();
}
