#ifndef OVDSERVICE_H
#define OVDSERVICE_H

#include "host/ovdhost.h"
#include "service/eventprinter.h"
#include "runtime/startoptions.h"
#ifdef OVD_WEB
#include "web/websettings.h"
#endif

#include <QObject>
#include <QVector>

#ifdef Q_OS_LINUX
#include "service/systemdnotifier.h"

#include <QString>
#endif

#include <memory>

struct ScannerEvent;
class WebInterface;

// The server without a window: a face of the host that prints each handled
// event on stdout, reloads the tags on SIGHUP, serves the web interface
// when [Web] Enabled, and ends with an exit code: 1 when it cannot listen,
// 0 after a stop. The host stops in its order and saves the program's own
// keys (SettingsFile::ServerKeys). Under systemd (Linux) it says when it is
// ready, reloading and stopping, and how it does.
class OvdService : public QObject
{
    Q_OBJECT

public:
    OvdService(const StartOptions &options, EventPrinter::Style style, QObject *parent = nullptr);
    ~OvdService() override;

    // Says who may connect and starts the host. How listening went is told
    // on the next drains; a failure ends the service with finished(1).
    void start();

public slots:
    // SIGHUP reloads the tags, SIGINT and SIGTERM stop.
    void handleSignal(int signalNumber);
    void reloadTags();
    // Ends with finished(0) once everything is stopped, flushed and saved.
    void stop();

signals:
    void finished(int exitCode);

private:
    void printEvents(const QVector<ScannerEvent> &events);
    void shutDown(int exitCode);
#ifdef Q_OS_LINUX
    // The status line with where it listens and what it has done.
    void notifyStatus(bool ready);
#endif

    EventPrinter printer;
#ifdef OVD_WEB
    // Read with the host's settings, so first.
    WebSettings webSettings;
#endif
    OvdHost host;
#ifdef Q_OS_LINUX
    SystemdNotifier notifier;
    QString listenLine; // empty until the port is open
#endif
#ifdef OVD_WEB
    std::unique_ptr<WebInterface> web;
#endif
    bool stopped = false;
};

#endif // OVDSERVICE_H
