#include "host/ovdhost.h"
#include "history/historywriter.h"
#include "runtime/servername.h"
#include "runtime/tagreload.h"
#include "server/ovdlistenthread.h"
#include "server/ovdserver.h"

#include <QTimerEvent>

OvdHost::OvdHost(const StartOptions &options, QObject *parent)
    : OvdHost(options, SettingsFile::SectionReader(), parent)
{
}

OvdHost::OvdHost(const StartOptions &options, const SettingsFile::SectionReader &alsoRead, QObject *parent)
    : QObject(parent),
      startOptions(options),
      folder(configFolder(options)),
      messageSink(stderr),
      settingsFile(folder + QStringLiteral("/ovd.ini"), &messageSink),
      fileWatcher(settingsFile.path()),
      tagEntries(&tagActions, settingsFile.path(), &fileWatcher, &messageSink),
      logWriter(folder + QStringLiteral("/ovd.log"))
{
    qRegisterMetaType<ServerCounts>();
    logWriter.setMessageSink(&messageSink);

    hostSettings = HostSettings::load(settingsFile, alsoRead);
    tagEntries.reset(hostSettings.general.tags);
    // As a reload tells them: an entry that gives no answer is a typing error.
    for (const QString &line : TagReload::entryProblems(hostSettings.general.tags))
        messageSink.warning(line);
    allowList = PeerAllowList(hostSettings.general.allowFrom);
    // Where no SIGHUP exists (Windows), a saved edit is the only way to ask;
    // elsewhere it saves the user the signal.
    fileWatcher.acceptCurrent();
    connect(&fileWatcher, &SettingsFileWatcher::changed, this, &OvdHost::reloadTags);
}

OvdHost::~OvdHost()
{
    stop();
}

void OvdHost::setSaveKeys(SettingsFile::Keys keys, const SettingsFill &fill)
{
    saveKeys = keys;
    fillSettings = fill;
}

QString OvdHost::listenAddress() const
{
    return startOptions.address.value_or(hostSettings.general.listenAddress);
}

quint16 OvdHost::listenPort() const
{
    return retryPort.value_or(startOptions.port.value_or(hostSettings.general.listenPort));
}

QString OvdHost::allowedPeers() const
{
    if (allowList.admitsEveryone())
        return QString();
    return allowList.text().isEmpty() ? QStringLiteral("nobody (no usable %1 entry)").arg(SettingsFile::allowFromKey())
                                      : allowList.text();
}

const ListenOutcome &OvdHost::listenOutcome() const
{
    return listenThread->outcome();
}

void OvdHost::start()
{
    if (stage != Loaded)
        return;
    stage = Running;
    for (const QString &problem : allowList.problems())
        messageSink.warning(QStringLiteral("%1: %2").arg(SettingsFile::allowFromKey(), problem));

    if (hostSettings.mqtt.enabled) {
        publisher = std::make_unique<MqttPublisher>(
            hostSettings.mqtt, serverName(hostSettings.history.serverName), &messageSink);
        publisher->start();
    }
    history = HistoryWriter::startFor(hostSettings.history, folder, &messageSink);

    startListener();
    drainTimer.start(DrainIntervalMs, Qt::CoarseTimer, this);
    if (publisher)
        scannersTimer.start(scannersPublishMs, Qt::CoarseTimer, this);
}

void OvdHost::startListener()
{
    // The tag table is complete and the log pointers are final before the
    // listener, and with it any other thread, exists.
    listenThread = std::make_unique<OvdListenThread>(listenAddress(), listenPort(), &tagActions, &eventQueue);
    if (hostSettings.general.logging) {
        listenThread->setLogQueue(&logQueue);
        listenThread->server()->setLogQueue(&logQueue);
    }
    listenThread->server()->setAllowList(allowList);
    // The history and the broker take each event from the thread that
    // answers it, not from the drain: a kill loses no event that was
    // answered.
    QVector<EventConsumer *> consumers;
    if (history)
        consumers.append(history.get());
    if (publisher)
        consumers.append(publisher.get());
    consumers.append(&latency);
    listenThread->server()->setConsumers(consumers);
    listenThread->start(QThread::InheritPriority);
}

void OvdHost::listenAgain(quint16 port, bool keep)
{
    if (stage != Running)
        return;
    // Joins the old listener and its event threads: their events are in the
    // queue for the next drain.
    listenThread.reset();
    retryPort = port;
    if (keep)
        hostSettings.general.listenPort = port;
    shownListenState = ListenOutcome::Pending;
    startListener();
}

void OvdHost::stop()
{
    if (stage != Running)
        return;
    stage = Stopped;
    drainTimer.stop();
    scannersTimer.stop();
    // Closes the server and joins the listener, which joins every event
    // thread: each finishes its answer and hands its event on first.
    listenThread.reset();
    drain();
    publishScanners();
    // Writes what it holds (one try), then joins its thread.
    history.reset();
    // Publishes what is still queued, for a few seconds at most.
    publisher.reset();
    if (hostSettings.general.logging)
        flushLog();
    saveSettings();
}

void OvdHost::reloadTags()
{
    if (stage == Stopped)
        return;
    tagEntries.reload();
}

void OvdHost::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == scannersTimer.timerId()) {
        publishScanners();
        return;
    }
    if (event->timerId() != drainTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    drain();
    if (hostSettings.general.logging)
        flushLog();
    showConsumers();
    // Last: a face may stop the host on a failure.
    showListenOutcome();
}

void OvdHost::drain()
{
    const ServerCounts before = currentCounts;
    // Takes whatever the event threads queue meanwhile too.
    QVector<ScannerEvent> events;
    ScannerEvent event;
    while (eventQueue.takeFirst(event)) {
        currentCounts.count(event);
        scannerRegistry.add(event);
        events.append(event);
    }
    currentCounts.connected = listenThread ? listenThread->server()->openConnections() : 0;
    if (listenThread) {
        currentCounts.accepted = listenThread->server()->acceptedConnections();
        currentCounts.refused = listenThread->server()->refusedConnections();
    }
    if (!events.isEmpty()) {
        emit eventsHandled(events);
        emit scannersChanged();
    }
    if (currentCounts != before)
        emit countsChanged(currentCounts);
    const int seen = scannerRegistry.seenWithin(ScannersSeenMs);
    if (seen != shownScannersSeen) {
        shownScannersSeen = seen;
        emit scannersSeenChanged(seen);
    }
}

void OvdHost::publishScanners()
{
    if (publisher)
        publisher->publishScanners(scannerRegistry.json());
}

void OvdHost::flushLog()
{
    logWriter.flush(logQueue);
}

void OvdHost::showConsumers()
{
    if (publisher) {
        const MqttStatus status = publisher->status();
        if (!publisherShown || status.state != shownPublisher.state || status.text != shownPublisher.text
            || status.dropped != shownPublisher.dropped || status.refused != shownPublisher.refused) {
            publisherShown = true;
            shownPublisher = status;
            emit publisherStatusChanged(status);
        }
    }
    if (history) {
        const QString problem = history->problemText();
        if (problem != shownHistoryProblem) {
            shownHistoryProblem = problem;
            emit historyProblemChanged(problem);
        }
    }
}

// What became of the listener shows on the drain after it is known, through
// the sink (the plain line that scripts wait for) and to the faces.
void OvdHost::showListenOutcome()
{
    const ListenOutcome &outcome = listenThread->outcome();
    const ListenOutcome::State state = outcome.state();
    if (state == shownListenState)
        return;
    shownListenState = state;
    if (state == ListenOutcome::Listening) {
        const QString line = QStringLiteral("Listening on %1:%2")
                                 .arg(outcome.address().toString(), QString::number(outcome.port()));
        messageSink.info(line);
        emit listening(line);
    } else if (state == ListenOutcome::Failed) {
        const QString line = QStringLiteral("Cannot listen on %1:%2: %3")
                                 .arg(listenAddress(), QString::number(listenPort()), outcome.errorText());
        messageSink.error(line);
        emit listenFailed(line);
    }
}

// Only the lines of these keys change: people edit the file by hand. A
// failure is told through the sink and changes nothing else.
void OvdHost::saveSettings()
{
    Settings values = hostSettings.general;
    if (fillSettings)
        fillSettings(values);
    settingsFile.save(values, saveKeys);
}
