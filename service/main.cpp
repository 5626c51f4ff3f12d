#include "commandline.h"
#include "connectionlimits.h"
#include "ovdservice.h"
#include "signalwatcher.h"
#include "version.h"

#include <QCoreApplication>
#include <QThread>

#include <csignal>
#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char *argv[])
{
    // Each scanner connection takes a descriptor; the soft limit is often
    // 1024 while the hard one allows far more.
    ConnectionLimits::raiseDescriptorLimit();
#if defined(__GLIBC__)
    // Connection threads allocate little and seldom at the same time: two
    // arenas per core serve them (see the window's main).
    mallopt(M_ARENA_MAX, 2 * QThread::idealThreadCount());
#endif
#ifdef SIGPIPE
    // A reader of stdout that goes away (a pipe into `head`) must not end
    // the server; the printer reports the failed write instead.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvikdemo-server"));
    QCoreApplication::setApplicationVersion(versionText());

    CommandLine commandLine(CommandLine::Service);
    const CommandLine::Result result = commandLine.parse(QCoreApplication::arguments());
    if (result != CommandLine::Run)
        return commandLine.finish(result);

    // Installed before the listener starts; a signal that comes early waits
    // in the pipe until the event loop runs.
    SignalWatcher signalWatcher;
    OvdService service(commandLine.options(),
                       commandLine.options().jsonEvents ? EventPrinter::Json : EventPrinter::Readable);
    QObject::connect(&signalWatcher, &SignalWatcher::received, &service, &OvdService::handleSignal);
    QObject::connect(&service, &OvdService::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    service.start();
    return app.exec();
}
