#include "service/ovdservice.h"
#include "mqtt/mqttpublisher.h"
#include "history/historywriter.h"
#include "server/ovdlistenthread.h"
#include "server/ovdserver.h"
#include "server/peerallowlist.h"
#include "runtime/servername.h"
#include "runtime/tagreload.h"

#include <QTimerEvent>

#include <csignal>
#include <cstdio>

namespace {

constexpr int DrainIntervalMs = 200;

void tell(const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fputs(bytes.constData(), stderr);
    std::fflush(stderr);
}

} // namespace

OvdService::OvdService(const StartOptions &options, EventPrinter::Style style, QObject *parent)
    : QObject(parent),
      startOptions(options),
      configDir(configFolder(options)),
      settingsFile(configDir + QStringLiteral("/ovd.ini")),
      fileWatcher(settingsFile.path()),
      logWriter(configDir + QStringLiteral("/ovd.log")),
      printer(style, stdout)
{
}

OvdService::~OvdService()
{
    if (listenThread && !stopped)
        shutDown(0);
}

QString OvdService::effectiveAddress() const
{
    return startOptions.address.value_or(settings.general.listenAddress);
}

quint16 OvdService::effectivePort() const
{
    return startOptions.port.value_or(settings.general.listenPort);
}

void OvdService::start()
{
    settings = HostSettings::load(settingsFile);
    TagReload::fill(settings.general.tags, tagTable);
    // Where no SIGHUP exists (Windows), a saved edit is the only way to ask;
    // elsewhere it saves the user the signal.
    fileWatcher.acceptCurrent();
    connect(&fileWatcher, &SettingsFileWatcher::changed, this, &OvdService::reloadTags);

    // Who may connect comes first, before what was wrong with the list.
    const PeerAllowList allowList(settings.general.allowFrom);
    if (allowList.admitsEveryone()) {
        tell(QStringLiteral("Serving scanners on %1:%2 from any address")
                 .arg(effectiveAddress(), QString::number(effectivePort())));
    } else {
        tell(QStringLiteral("Serving scanners on %1:%2 only from %3")
                 .arg(effectiveAddress(), QString::number(effectivePort()),
                      allowList.text().isEmpty() ? QStringLiteral("nobody (no usable Listen.AllowFrom entry)")
                                                 : allowList.text()));
    }
    for (const QString &problem : allowList.problems())
        tell(QStringLiteral("Listen.AllowFrom: %1").arg(problem));

    if (settings.mqtt.enabled) {
        publisher = std::make_unique<MqttPublisher>(settings.mqtt, serverName(settings.history.serverName));
        publisher->start();
    }
    history = HistoryWriter::startFor(settings.history, configDir);

    // The tag table is complete and the log pointers are final before the
    // listener, and with it any other thread, exists.
    listenThread = std::make_unique<OvdListenThread>(effectiveAddress(), effectivePort(), &tagTable,
                                                     &eventQueue);
    if (settings.general.logging) {
        listenThread->setLogQueue(&logQueue);
        listenThread->server()->setLogQueue(&logQueue);
    }
    listenThread->server()->setAllowList(allowList);
    listenThread->server()->setConsumers(consumers());
    listenThread->start(QThread::InheritPriority);
    drainTimer.start(DrainIntervalMs, Qt::CoarseTimer, this);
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
    if (stopped)
        return;
    for (const QString &line : TagReload::reload(settingsFile, tagTable))
        tell(line);
}

void OvdService::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != drainTimer.timerId())
        return;
    drainEvents();
    if (settings.general.logging)
        logWriter.flush(logQueue);
    showListenOutcome();
}

void OvdService::drainEvents()
{
    ScannerEvent event;
    while (eventQueue.takeFirst(event))
        printer.print(event);
}

// The history and the broker take each event from the thread that answers
// it, not from the drain: a kill loses no event that was answered.
QVector<EventConsumer *> OvdService::consumers() const
{
    QVector<EventConsumer *> list;
    if (history)
        list.append(history.get());
    if (publisher)
        list.append(publisher.get());
    return list;
}

void OvdService::showListenOutcome()
{
    const ListenOutcome &outcome = listenThread->outcome();
    const ListenOutcome::State state = outcome.state();
    if (state == shownListenState)
        return;
    shownListenState = state;
    if (state == ListenOutcome::Listening) {
        tell(QStringLiteral("Listening on %1:%2")
                 .arg(outcome.address().toString(), QString::number(outcome.port())));
    } else if (state == ListenOutcome::Failed) {
        tell(QStringLiteral("Cannot listen on %1:%2: %3")
                 .arg(effectiveAddress(), QString::number(effectivePort()), outcome.errorText()));
        // A service manager restarts or reports a service that ends; one
        // that serves nothing while it runs would look healthy.
        shutDown(1);
    }
}

void OvdService::stop()
{
    if (!stopped)
        shutDown(0);
}

void OvdService::shutDown(int exitCode)
{
    stopped = true;
    drainTimer.stop();
    // Joins the listener, which finishes every answer in flight first and
    // with it hands every event to the history and the broker.
    listenThread.reset();
    drainEvents();
    // Publishes what is still queued, for a few seconds at most.
    publisher.reset();
    // Writes what it has queued, then joins its thread.
    history.reset();
    if (settings.general.logging)
        logWriter.flush(logQueue);
    // Only the lines of the program's own keys change; a failure is told
    // on stderr and does not change the exit status.
    settingsFile.save(settings.general, SettingsFile::ServerKeys);
    emit finished(exitCode);
}
