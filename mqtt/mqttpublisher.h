#ifndef MQTTPUBLISHER_H
#define MQTTPUBLISHER_H

#include "stores/eventconsumer.h"
#include "mqtt/mqttsettings.h"
#include "runtime/messagesink.h"
#include "stores/scannerevent.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

// Where the publisher stands with its broker, as the window shows it.
struct MqttStatus
{
    enum State { Connecting, Connected, Reconnecting, Refused, Stopped };

    State state = Connecting;
    QString text;               // one line for people: "MQTT: connected to ..."
    qint64 queued = 0;          // events not yet acknowledged by the broker
    quint64 dropped = 0;        // oldest events dropped since the start: queue full
    quint64 refused = 0;        // events dropped since the start: the library refused the message
    quint64 published = 0;      // events the broker acknowledged since the start
};

// Publishes every handled event as one JSON object to
// "<prefix>/<scanner ID>/event" on an MQTT broker, and the server's presence
// as "<prefix>/<server name>/status" = "online" (retained), with a last will
// of "offline" (retained). The list of scanners that its owner hands over
// goes to "<prefix>/<server name>/scanners" (retained, QoS 1); only the
// latest list counts, and one that a lost connection left unacknowledged
// goes out again after the reconnect.
//
// A thread of its own drives libmosquitto with mosquitto_loop(): no call of
// the library happens on any other thread. append() only queues; an event
// leaves the queue when the broker acknowledged it (at QoS 1 its PUBACK), so
// a broker that restarts loses nothing queued: after a reconnect the queue
// goes out again from its oldest event, and events the broker had taken
// before the connection broke may arrive twice. While the broker is away the
// attempts wait 1 s, then twice as long each time, up to 30 s. Past the
// queue limit the oldest events are dropped and counted. An event whose
// message the library refuses (a topic longer than MQTT allows) is dropped
// alone and counted; only a failure of the connection is retried. State
// changes and drops are told through the sink (stderr without one), one line
// each; the password never is.
class MqttPublisher : public EventConsumer
{
public:
    static constexpr int FirstRetryMs = 1000;
    static constexpr int LastRetryMs = 30000;
    // What a stop waits at most for the queue and "offline" to be taken;
    // the last part of it is kept for "offline".
    static constexpr int StopBudgetMs = 3000;
    static constexpr int OfflineShareMs = 1000;

    // `sink` (not owned) takes the publisher's lines; it outlives the publisher.
    MqttPublisher(const MqttSettings &settings, const QString &serverName, MessageSink *sink = nullptr);
    // Publishes what is queued and then "offline" (retained) for up to
    // StopBudgetMs, then disconnects and joins the thread.
    ~MqttPublisher() override;

    void start();
    // Never blocks: the queue's lock is only ever held for a few steps.
    void append(const ScannerEvent &event);
    // A published message cannot be amended: the event goes out once its
    // answer's outcome is known.
    void answerDecided(const ScannerEvent &) override {}
    void answerDone(const ScannerEvent &event) override { append(event); }
    MqttStatus status() const;
    // Never blocks; replaces a list that is not yet out.
    void publishScanners(const QByteArray &json);

    QByteArray statusTopic() const { return statusTopicName; }
    QByteArray scannersTopic() const { return scannersTopicName; }
    QByteArray eventTopic(const QString &scannerId) const;

private:
    MqttPublisher(const MqttPublisher &) = delete;
    MqttPublisher &operator=(const MqttPublisher &) = delete;

    struct Pending
    {
        std::uint64_t sequence;
        ScannerEvent event;
    };
    struct Session;

    void run();
    // One connection from the attempt to its loss or the stop; true when the
    // broker accepted it.
    bool serveConnection();
    // Hands the broker the queued events not yet in flight; an event whose
    // message the library refuses is dropped. Returns MOSQ_ERR_SUCCESS, or
    // the library's code for a failure of the connection.
    int publishPending(Session &session);
    // Hands the broker the latest list of scanners when it has not got it
    // and none is in flight; the same return as publishPending().
    int publishScannerList(Session &session);
    void refused(Session &session, const Pending &pending, const QString &why);
    void acknowledged(Session &session, int messageId);
    // The event is done with: it leaves the queue once every older one has.
    void settle(Session &session, std::uint64_t sequence);
    void flushAtStop(Session &session);
    void setState(MqttStatus::State state, const QString &text);
    void tell(MessageSink::Level level, const QString &line) const;
    // One line for the events dropped since the last one; `now`
    // also within a second of it.
    void tellDrops(bool now = false);
    bool stopRequested() const;

    const MqttSettings settings;
    const QByteArray prefix;
    const QByteArray statusTopicName;
    const QByteArray scannersTopicName;
    const QString brokerText; // "host:port" for the lines people read
    MessageSink *const sink;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Pending> queue;          // oldest first
    std::uint64_t nextSequence = 0;
    bool stopping = false;
    MqttStatus current;
    QByteArray scannerList;
    std::uint64_t scannerListVersion = 0; // 0: none handed over yet
    std::uint64_t scannerListAcked = 0;   // the latest version the broker has
    quint64 droppedTold = 0;    // the publisher's thread only, like lastDropLine
    QElapsedTimer lastDropLine;

    std::thread worker;
};

#endif // MQTTPUBLISHER_H
