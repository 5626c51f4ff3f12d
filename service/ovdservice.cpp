#include "service/ovdservice.h"
#include "stores/scannerevent.h"
#ifdef OVD_WEB
#include "web/webinterface.h"
#endif

#include <csignal>
#include <cstdio>

OvdService::OvdService(const StartOptions &options, EventPrinter::Style style, QObject *parent)
    : QObject(parent),
      printer(style, stdout),
#ifdef OVD_WEB
      host(options, [this](const IniDocument &ini, QVector<IniProblem> &problems) {
          webSettings = WebSettings::read(ini, problems);
      })
#else
      host(options)
#endif
{
#ifdef OVD_WEB
    if (options.webPort)
        webSettings.port = *options.webPort;
#endif
    host.setSaveKeys(SettingsFile::ServerKeys);
    connect(&host, &OvdHost::eventsHandled, this, &OvdService::printEvents);
#ifdef Q_OS_LINUX
    connect(&host, &OvdHost::listening, this, [this](const QString &line) {
        listenLine = line;
        notifyStatus(true);
    });
    connect(&host, &OvdHost::countsChanged, this, [this] {
        if (!listenLine.isEmpty() && !stopped)
            notifyStatus(false);
    });
    // Before the stop below, so that the manager hears why.
    connect(&host, &OvdHost::listenFailed, &notifier, &SystemdNotifier::setStatus);
#endif
    // A service manager restarts or reports a service that ends; one that
    // serves nothing while it runs would look healthy.
    connect(&host, &OvdHost::listenFailed, this, [this] { shutDown(1); });
}

OvdService::~OvdService()
{
#ifdef OVD_WEB
    web.reset();
#endif
    // The last events still reach the printer.
    host.stop();
}

void OvdService::start()
{
    // Who may connect comes first, before what was wrong with the list.
    const QString address = host.listenAddress();
    const QString port = QString::number(host.listenPort());
    const QString peers = host.allowedPeers();
    if (peers.isEmpty())
        host.sink()->info(QStringLiteral("Serving scanners on %1:%2 from any address").arg(address, port));
    else
        host.sink()->info(QStringLiteral("Serving scanners on %1:%2 only from %3").arg(address, port, peers));
    host.start();
#ifdef OVD_WEB
    if (webSettings.enabled) {
        web = std::make_unique<WebInterface>(&host, webSettings);
        web->start();
    }
#endif
}

void OvdService::handleSignal(int signalNumber)
{
#ifdef SIGHUP
    if (signalNumber == SIGHUP) {
        reloadTags();
        return;
    }
#else
    Q_UNUSED(signalNumber);
#endif
    stop();
}

void OvdService::reloadTags()
{
#ifdef Q_OS_LINUX
    // Only a service that said it was ready can be reloading.
    const bool told = !listenLine.isEmpty() && !stopped;
    if (told)
        notifier.reloading();
    host.reloadTags();
    if (told)
        notifyStatus(true);
#else
    host.reloadTags();
#endif
}

#ifdef Q_OS_LINUX
// What `systemctl status` shows.
void OvdService::notifyStatus(bool ready)
{
    const ServerCounts counts = host.counts();
    const QString status = QStringLiteral("%1; events %2, answers not sent %3")
                               .arg(listenLine)
                               .arg(counts.events)
                               .arg(counts.answersNotSent);
    if (ready)
        notifier.ready(status);
    else
        notifier.setStatus(status);
}
#endif

void OvdService::printEvents(const QVector<ScannerEvent> &events)
{
    printer.print(events);
}

void OvdService::stop()
{
    if (!stopped)
        shutDown(0);
}

void OvdService::shutDown(int exitCode)
{
    stopped = true;
#ifdef Q_OS_LINUX
    notifier.stopping();
#endif
#ifdef OVD_WEB
    // The web routes read the host: they end before it stops.
    web.reset();
#endif
    // A failure to save is told on stderr and does not change the exit status.
    host.stop();
    emit finished(exitCode);
}
