#ifndef OVDSERVICE_H
#define OVDSERVICE_H

#include "service/eventprinter.h"
#include "stores/eventqueue.h"
#include "server/listenoutcome.h"
#include "runtime/logfilewriter.h"
#include "host/hostsettings.h"
#include "runtime/settingsfile.h"
#include "runtime/settingsfilewatcher.h"
#include "runtime/startoptions.h"
#include "stores/stringqueue.h"
#include "stores/tagactiontable.h"

#include <QBasicTimer>
#include <QObject>
#include <QVector>

#include <memory>

class MqttPublisher;
class EventConsumer;
class HistoryWriter;
class OvdListenThread;

// The server without a window. Owns the stores and the listener like the
// window does, drains the queues every 200 ms (events to stdout, log lines to
// the log file), reloads the tags on request or when someone else changes
// the settings file, and stops in order: the
// listener and with it every answer in flight first, then the last events,
// the log and the settings.
class OvdService : public QObject
{
    Q_OBJECT

public:
    OvdService(const StartOptions &options, EventPrinter::Style style, QObject *parent = nullptr);
    ~OvdService() override;

    // Reads the settings and starts the listener. How listening went is
    // told on the next ticks; a failure ends the service with finished(1).
    void start();

public slots:
    // SIGHUP reloads the tags, SIGINT and SIGTERM stop.
    void handleSignal(int signalNumber);
    void reloadTags();
    // Ends with finished(0) once everything is stopped, flushed and saved.
    void stop();

signals:
    void finished(int exitCode);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void drainEvents();
    QVector<EventConsumer *> consumers() const;
    void showListenOutcome();
    void shutDown(int exitCode);
    QString effectiveAddress() const;
    quint16 effectivePort() const;

    const StartOptions startOptions;
    const QString configDir;
    SettingsFile settingsFile;
    SettingsFileWatcher fileWatcher;
    HostSettings settings;
    TagActionTable tagTable;
    EventQueue eventQueue;
    StringQueue logQueue;
    LogFileWriter logWriter;
    EventPrinter printer;
    std::unique_ptr<OvdListenThread> listenThread;
    std::unique_ptr<MqttPublisher> publisher; // only with [Mqtt] Enabled
    std::unique_ptr<HistoryWriter> history;
    QBasicTimer drainTimer;
    ListenOutcome::State shownListenState = ListenOutcome::Pending;
    bool stopped = false;
};

#endif // OVDSERVICE_H
