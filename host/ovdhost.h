#ifndef OVDHOST_H
#define OVDHOST_H

#include "host/answerlatency.h"
#include "host/hostsettings.h"
#include "host/scannerregistry.h"
#include "host/servercounts.h"
#include "host/tagsettings.h"
#include "mqtt/mqttpublisher.h"
#include "runtime/logfilewriter.h"
#include "runtime/messagesink.h"
#include "runtime/settingsfile.h"
#include "runtime/settingsfilewatcher.h"
#include "runtime/startoptions.h"
#include "server/listenoutcome.h"
#include "server/peerallowlist.h"
#include "stores/eventqueue.h"
#include "stores/scannerevent.h"
#include "stores/stringqueue.h"
#include "stores/tagactiontable.h"

#include <QBasicTimer>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>
#include <memory>

class HistoryWriter;
class OvdListenThread;

// The running server below every face of the program: the settings file and
// its watcher, the tag table, the listener, the history and the broker, the
// log file, the drain of the event queue and one message sink. A face (the
// window, the service) creates one, connects to its signals and calls
// start(); it never takes from the queues itself.
//
// The stop runs in one order for every face:
//  1. the listener stops accepting, and the answers in flight finish: its
//     join waits for every event thread, which hands its event to the
//     history, the broker and the event queue;
//  2. the last events go to the faces (eventsHandled());
//  3. the history writes what it holds, then the publisher sends what it
//     holds: the history is the lasting record, so it is complete before
//     the step that may wait seconds for a broker, and a service manager
//     that kills a slow stop costs at most broker messages;
//  4. the log lines are written;
//  5. the settings are saved: the keys the face names (setSaveKeys()).
class OvdHost : public QObject
{
    Q_OBJECT

public:
    static constexpr int DrainIntervalMs = 200;
    // How long a scanner counts as seen after its last exchange.
    static constexpr qint64 ScannersSeenMs = 5 * 60 * 1000;
    // How often the list of scanners goes to the broker (and once at the stop).
    static constexpr int ScannersPublishMs = 60 * 1000;

    // Reads the settings file of the folder that `options` name (the sink
    // says what is wrong in it) and fills the tag table; nothing runs yet.
    explicit OvdHost(const StartOptions &options, QObject *parent = nullptr);
    // The same, and `alsoRead` reads a face's own sections of the file.
    OvdHost(const StartOptions &options, const SettingsFile::SectionReader &alsoRead,
            QObject *parent = nullptr);
    // Stops when it runs.
    ~OvdHost() override;

    // What the stop writes back: `keys` with the values as read at start,
    // after `fill` has put in the face's own (the window's [GUI]). Without
    // a call: SettingsFile::ServerKeys, unchanged.
    using SettingsFill = std::function<void(Settings &settings)>;
    void setSaveKeys(SettingsFile::Keys keys, const SettingsFill &fill = SettingsFill());

    // Tells what is wrong with Listen.AllowFrom, starts the publisher and
    // the history, then the listener and the drain. How listening went
    // comes with the next drains: listening() or listenFailed().
    void start();
    // The stop above; once only, and only after start().
    void stop();
    // Closes the listener and opens a new one on `port` (0: any free port),
    // same address; how it went comes as after start(). With `keep`, the stop
    // saves the port as Listen.Port. Only while running.
    void listenAgain(quint16 port, bool keep = false);
    // Tests publish the list of scanners more often than every
    // ScannersPublishMs. Set before start().
    void setScannersPublishInterval(int ms) { scannersPublishMs = ms; }

    QString configDir() const { return folder; }
    QString iniPath() const { return settingsFile.path(); }
    const HostSettings &settings() const { return hostSettings; }
    // The listen address and port of this run: the command line's, else the INI's.
    QString listenAddress() const;
    quint16 listenPort() const;
    // Who may connect, for titles and lines: empty when anyone may, else
    // the list, or "nobody (no usable Listen.AllowFrom entry)".
    QString allowedPeers() const;
    // Valid from start() until the stop.
    const ListenOutcome &listenOutcome() const;
    ServerCounts counts() const { return currentCounts; }
    // Every scanner heard from, answered or failed.
    const ScannerRegistry &scanners() const { return scannerRegistry; }
    // The scanners seen within ScannersSeenMs, as of the last drain.
    int scannersSeen() const { return shownScannersSeen; }
    // Valid from start() until the stop; null when the section is off.
    const HistoryWriter *historyWriter() const { return history.get(); }
    const MqttPublisher *mqttPublisher() const { return publisher.get(); }
    const AnswerLatency &answerLatency() const { return latency; }

    // What the scanners get now.
    const TagActionTable &tagTable() const { return tagActions; }
    TagSettings *tagSettings() { return &tagEntries; }
    MessageSink *sink() { return &messageSink; }

public slots:
    // Reads the tag entries of the file again (SIGHUP, or a face's request);
    // a change of the file by anyone else does the same by itself.
    void reloadTags();

signals:
    // Once per drain that took events, oldest first, in the order handled.
    void eventsHandled(const QVector<ScannerEvent> &events);
    // After a drain that changed them.
    void countsChanged(const ServerCounts &counts);
    // After a drain that took events: the registry holds them.
    void scannersChanged();
    // After a drain that changed scannersSeen(): an event came, or a
    // scanner's last one grew too old.
    void scannersSeenChanged(int count);
    // "Listening on <address>:<port>" with what was bound; or "Cannot
    // listen on <address>:<port>: <why>" with what was asked for. Also
    // told through the sink.
    void listening(const QString &line);
    void listenFailed(const QString &line);
    // With [Mqtt] Enabled: when its state, text or counts of drops change.
    void publisherStatusChanged(const MqttStatus &status);
    // Why the history is not written; empty once it works again.
    void historyProblemChanged(const QString &problem);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    friend class TestOvdHost;
    friend class TestOvdMain;
    friend class TestEventTable;
    friend class TickBench;

    void startListener();
    void drain();
    void publishScanners();
    void flushLog();
    void showConsumers();
    void showListenOutcome();
    void saveSettings();

    enum Stage { Loaded, Running, Stopped };

    const StartOptions startOptions;
    std::optional<quint16> retryPort; // listenAgain()'s, before the command line's and the INI's
    const QString folder;
    // First: the settings file, the tag entries and the consumers tell through it.
    MessageSink messageSink;
    const SettingsFile settingsFile;
    SettingsFileWatcher fileWatcher;
    HostSettings hostSettings;
    PeerAllowList allowList;
    TagActionTable tagActions;
    TagSettings tagEntries;
    EventQueue eventQueue;
    StringQueue logQueue;
    LogFileWriter logWriter;
    // The consumers outlive the listener, whose event threads call them.
    std::unique_ptr<MqttPublisher> publisher; // only with [Mqtt] Enabled
    std::unique_ptr<HistoryWriter> history;   // only with [History] Enabled
    AnswerLatency latency;
    std::unique_ptr<OvdListenThread> listenThread;
    QBasicTimer drainTimer;
    ServerCounts currentCounts;
    ScannerRegistry scannerRegistry;
    int shownScannersSeen = 0;
    QBasicTimer scannersTimer; // only with the publisher
    int scannersPublishMs = ScannersPublishMs;
    ListenOutcome::State shownListenState = ListenOutcome::Pending;
    bool publisherShown = false;
    MqttStatus shownPublisher;
    QString shownHistoryProblem;
    SettingsFile::Keys saveKeys = SettingsFile::ServerKeys;
    SettingsFill fillSettings;
    Stage stage = Loaded;
};

#endif // OVDHOST_H
