#include "runtime/commandline.h"
#include "server/connectionlimits.h"
#include "service/ovdservice.h"
#include "runtime/signalwatcher.h"
#include "runtime/version.h"

#ifdef OVD_WEB
#include "web/passwordhash.h"
#endif

#include <QCoreApplication>
#include <QThread>

#ifdef Q_OS_WIN
#include "service/windowsservice.h"

#include <QDir>

#include <memory>
#endif

#include <csignal>
#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <iostream>
#include <string>

namespace {

// --hash-password: one line from stdin, its Web/PasswordHash on stdout.
int printPasswordHash()
{
#ifdef OVD_WEB
    std::string line;
    std::getline(std::cin, line);
    QByteArray password = QByteArray::fromStdString(line);
    if (password.endsWith('\r'))
        password.chop(1);
    if (password.isEmpty()) {
        std::fputs("orvikdemo-server: empty password on standard input; nothing printed\n", stderr);
        return 1;
    }
    const PasswordHash hash = PasswordHash::make(password);
    if (hash.isNull()) {
        std::fputs("orvikdemo-server: the password could not be hashed\n", stderr);
        return 1;
    }
    std::printf("PasswordHash=%s\n", hash.text().toLatin1().constData());
    return 0;
#else
    std::fputs("orvikdemo-server: built without the web interface\n", stderr);
    return 1;
#endif
}

} // namespace

#ifdef Q_OS_WIN
namespace {

// --install-service and --uninstall-service: the registered command line
// keeps the folder, port and address of this one, so that the service,
// which runs as another account, reads the INI file of the user who
// registered it.
int registerService(const StartOptions &options)
{
    QString message;
    bool ok;
    if (options.windowsService == StartOptions::WindowsService::Install) {
        QStringList arguments{ QStringLiteral("--as-service"), QStringLiteral("--config-dir"),
                               QDir::toNativeSeparators(configFolder(options)) };
        if (options.port)
            arguments << QStringLiteral("--port") << QString::number(*options.port);
        if (options.address)
            arguments << QStringLiteral("--address") << *options.address;
        ok = WindowsService::install(arguments, message);
    } else {
        ok = WindowsService::uninstall(message);
    }
    std::fprintf(ok ? stdout : stderr, "%s\n", message.toLocal8Bit().constData());
    return ok ? 0 : 1;
}

} // namespace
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

    const StartOptions &options = commandLine.options();
    if (options.hashPassword)
        return printPasswordHash();
#ifdef Q_OS_WIN
    if (options.windowsService == StartOptions::WindowsService::Install
        || options.windowsService == StartOptions::WindowsService::Uninstall)
        return registerService(options);
    std::unique_ptr<WindowsService> windowsService;
    if (options.windowsService == StartOptions::WindowsService::Run) {
        windowsService = std::make_unique<WindowsService>();
        QString error;
        if (!windowsService->start(error)) {
            std::fprintf(stderr, "orvikdemo-server: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
    }
#endif

    // Installed before the listener starts; a signal that comes early waits
    // in the pipe until the event loop runs.
    SignalWatcher signalWatcher;
    OvdService service(options, options.jsonEvents ? EventPrinter::Json : EventPrinter::Readable);
    QObject::connect(&signalWatcher, &SignalWatcher::received, &service, &OvdService::handleSignal);
    QObject::connect(&service, &OvdService::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
#ifdef Q_OS_WIN
    if (windowsService)
        QObject::connect(windowsService.get(), &WindowsService::stopRequested, &service, &OvdService::stop);
#endif
    service.start();
    const int exitCode = app.exec();
#ifdef Q_OS_WIN
    if (windowsService)
        windowsService->reportStopped(exitCode);
#endif
    return exitCode;
}
