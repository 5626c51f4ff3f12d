#include "mqtt/mqttpublisher.h"
#include "protocol/eventformat.h"
#include "mqtt/topiclevel.h"
#include "runtime/messagesink.h"

#include <QDeadlineTimer>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>

namespace {

constexpr int KeepAliveSeconds = 30;
// A broker that took the TCP connection but never answers its CONNECT
// (something else on the port, a stuck TLS handshake) counts as away.
constexpr int ConnackLimitMs = 10000;
// The thread looks at its queue at least this often; the 200 ms drain tick
// of the programs is slower anyway.
constexpr int LoopWaitMs = 50;
// Events handed to libmosquitto and not yet acknowledged, at most; more would
// only wait in the library's own queue, doubled in memory.
constexpr std::size_t MaxInFlight = 200;

const QByteArray Online = QByteArrayLiteral("online");
const QByteArray Offline = QByteArrayLiteral("offline");

QString errorText(int rc, int savedErrno)
{
    if (rc == MOSQ_ERR_ERRNO)
        return qt_error_string(savedErrno);
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// MQTT 3.1.1 brokers answer a wrong password with either code; Mosquitto 2
// sends 5.
QString refusalText(int connack)
{
    if (connack == 4)
        return QStringLiteral("bad user name or password");
    if (connack == 5)
        return QStringLiteral("not authorised: a wrong user name or password, or no right to connect");
    return QString::fromUtf8(mosquitto_connack_string(connack));
}

bool isTlsError(int rc)
{
    return rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE || rc == MOSQ_ERR_OCSP;
}

// The answers of mosquitto_publish() about the message itself: the same
// message fails the same way on every connection, so it is dropped. Every
// other failure is the connection's (out of memory is only waited out).
bool refusesMessage(int rc)
{
    return rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_MALFORMED_UTF8 || rc == MOSQ_ERR_PAYLOAD_SIZE
        || rc == MOSQ_ERR_OVERSIZE_PACKET || rc == MOSQ_ERR_QOS_NOT_SUPPORTED;
}

// MQTT's length field of a topic has 16 bits.
constexpr int MaxTopicBytes = 65535;
// How much of a scanner ID a line about it shows.
constexpr int ShownIdLength = 32;

QString refusedText(int rc, int topicBytes)
{
    // The library says "invalid" or "malformed UTF-8" of a topic too long.
    if (topicBytes > MaxTopicBytes)
        return QStringLiteral("its topic has %1 bytes, more than MQTT allows (%2)").arg(topicBytes).arg(MaxTopicBytes);
    return QStringLiteral("refused by the MQTT library: ") + QString::fromUtf8(mosquitto_strerror(rc));
}

// The ID as its topic level writes it, so that no control character
// reaches the terminal; a long one cut short.
QString shownId(const QString &scannerId)
{
    if (scannerId.size() <= ShownIdLength)
        return QString::fromUtf8(topicLevel(scannerId));
    return QStringLiteral("%1... (%2 characters)")
        .arg(QString::fromUtf8(topicLevel(scannerId.left(ShownIdLength))))
        .arg(scannerId.size());
}

} // namespace

// What one connection knows; the callbacks run inside mosquitto_loop() on
// the publisher's thread, so nothing here needs a lock.
struct MqttPublisher::Session
{
    MqttPublisher *owner = nullptr;
    mosquitto *mosq = nullptr;
    int connack = -1;                        // -1: no CONNACK yet
    QString lastError;                       // the library's last error line
    std::map<int, std::uint64_t> inFlight;   // message ID -> sequence
    std::set<std::uint64_t> ackedAhead;      // acknowledged behind an older one still in flight
    // At QoS 0 the library reports a message as done inside
    // mosquitto_publish(), before its ID is known here.
    std::set<int> earlyAcks;
    std::uint64_t nextToSend = 0;
    int offlineId = -1;
    bool offlineAcked = false;
    int scannersId = -1; // the list of scanners in flight
    std::uint64_t scannersVersion = 0;
    EventFormat format;
};

MqttPublisher::MqttPublisher(const MqttSettings &mqttSettings, const QString &serverName,
                             MessageSink *messageSink)
    : settings(mqttSettings),
      prefix(mqttSettings.topicPrefix.toUtf8()),
      statusTopicName(prefix + '/' + topicLevel(serverName) + QByteArrayLiteral("/status")),
      scannersTopicName(prefix + '/' + topicLevel(serverName) + QByteArrayLiteral("/scanners")),
      brokerText(QStringLiteral("%1:%2").arg(mqttSettings.host).arg(mqttSettings.port)),
      sink(messageSink)
{
    // Counted by the library; it runs here, before the thread exists.
    mosquitto_lib_init();
}

MqttPublisher::~MqttPublisher()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
    mosquitto_lib_cleanup();
}

void MqttPublisher::start()
{
    setState(MqttStatus::Connecting,
             QStringLiteral("MQTT: connecting to %1 as %2").arg(brokerText, settings.clientId));
    worker = std::thread(&MqttPublisher::run, this);
}

QByteArray MqttPublisher::eventTopic(const QString &scannerId) const
{
    return prefix + '/' + topicLevel(scannerId) + QByteArrayLiteral("/event");
}

void MqttPublisher::append(const ScannerEvent &event)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (queue.size() >= std::size_t(settings.queueLimit)) {
        queue.pop_front();
        ++current.dropped;
    }
    queue.push_back({nextSequence++, event});
    current.queued = qint64(queue.size());
}

void MqttPublisher::publishScanners(const QByteArray &json)
{
    std::lock_guard<std::mutex> lock(mutex);
    scannerList = json;
    ++scannerListVersion;
}

MqttStatus MqttPublisher::status() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return current;
}

bool MqttPublisher::stopRequested() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return stopping;
}

void MqttPublisher::setState(MqttStatus::State state, const QString &text)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (current.state == state && current.text == text)
            return;
        current.state = state;
        current.text = text;
    }
    MessageSink::Level level = MessageSink::Info;
    if (state == MqttStatus::Reconnecting)
        level = MessageSink::Warning;
    else if (state == MqttStatus::Refused)
        level = MessageSink::Error;
    tell(level, text);
}

void MqttPublisher::tell(MessageSink::Level level, const QString &line) const
{
    postMessage(sink, level, line);
}

void MqttPublisher::tellDrops(bool now)
{
    // At most one line a second, however fast the queue overflows.
    if (!now && lastDropLine.isValid() && !lastDropLine.hasExpired(1000))
        return;
    quint64 dropped = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (current.dropped == droppedTold)
            return;
        dropped = current.dropped;
    }
    tell(MessageSink::Warning,
         QStringLiteral("MQTT: queue full (QueueLimit=%1): %2 oldest events dropped, %3 since the start")
             .arg(settings.queueLimit)
             .arg(dropped - droppedTold)
             .arg(dropped));
    droppedTold = dropped;
    lastDropLine.start();
}

void MqttPublisher::run()
{
    int retryMs = FirstRetryMs;
    while (!stopRequested()) {
        if (serveConnection())
            retryMs = FirstRetryMs;
        // Drops are told during the wait too, which lasts up to 30 s.
        bool stop = false;
        for (int waited = 0; waited < retryMs && !stop; waited += FirstRetryMs) {
            tellDrops();
            std::unique_lock<std::mutex> lock(mutex);
            stop = wake.wait_for(lock, std::chrono::milliseconds(std::min(FirstRetryMs, retryMs - waited)),
                                 [this] { return stopping; });
        }
        if (stop)
            break;
        retryMs = std::min(2 * retryMs, LastRetryMs);
    }
    tellDrops(true);
    qint64 lost = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        lost = qint64(queue.size());
    }
    if (lost > 0)
        tell(MessageSink::Warning, QStringLiteral("MQTT: stopped with %1 events not published").arg(lost));
    setState(MqttStatus::Stopped, QStringLiteral("MQTT: stopped"));
}

bool MqttPublisher::serveConnection()
{
    Session session;
    session.owner = this;
    std::unique_ptr<mosquitto, void (*)(mosquitto *)> handle(
        mosquitto_new(settings.clientId.toUtf8().constData(), true, &session), mosquitto_destroy);
    mosquitto *mosq = handle.get();
    session.mosq = mosq;
    if (!mosq) {
        setState(MqttStatus::Reconnecting,
                 QStringLiteral("MQTT: reconnecting to %1: %2").arg(brokerText, qt_error_string(errno)));
        return false;
    }
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_log_callback_set(mosq, [](mosquitto *, void *data, int level, const char *text) {
        if (level == MOSQ_LOG_ERR)
            static_cast<Session *>(data)->lastError = QString::fromUtf8(text);
    });
    mosquitto_connect_callback_set(mosq, [](mosquitto *, void *data, int rc) {
        static_cast<Session *>(data)->connack = rc;
    });
    mosquitto_publish_callback_set(mosq, [](mosquitto *, void *data, int messageId) {
        auto *s = static_cast<Session *>(data);
        s->owner->acknowledged(*s, messageId);
    });
    if (!settings.username.isEmpty()) {
        const QByteArray user = settings.username.toUtf8();
        const QByteArray password = settings.password.toUtf8();
        mosquitto_username_pw_set(mosq, user.constData(),
                                  settings.password.isEmpty() ? nullptr : password.constData());
    }
    mosquitto_will_set(mosq, statusTopicName.constData(), Offline.size(), Offline.constData(), 1, true);

    const auto refuseTls = [this](const QString &why) {
        setState(MqttStatus::Refused,
                 QStringLiteral("MQTT: refused by %1: TLS failure: %2").arg(brokerText, why));
        return false;
    };
    if (settings.tls) {
        const QByteArray caFile = settings.caFile.toLocal8Bit();
        const int rc = caFile.isEmpty()
            ? mosquitto_tls_set(mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
            : mosquitto_tls_set(mosq, caFile.constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return refuseTls(QStringLiteral("cannot use the CA file %1: %2")
                                 .arg(settings.caFile, errorText(rc, errno)));
    }

    int rc = mosquitto_connect_async(mosq, settings.host.toUtf8().constData(), settings.port,
                                     KeepAliveSeconds);
    const QDeadlineTimer connackDeadline(ConnackLimitMs);
    bool accepted = false;
    while (rc == MOSQ_ERR_SUCCESS) {
        if (stopRequested()) {
            if (accepted)
                flushAtStop(session);
            return accepted;
        }
        rc = mosquitto_loop(mosq, LoopWaitMs, 1);
        const int savedErrno = errno;
        if (!accepted && session.connack > 0) {
            setState(MqttStatus::Refused,
                     QStringLiteral("MQTT: refused by %1: %2")
                         .arg(brokerText, refusalText(session.connack)));
            return false;
        }
        if (!accepted && session.connack == 0) {
            accepted = true;
            mosquitto_publish(mosq, nullptr, statusTopicName.constData(), Online.size(), Online.constData(),
                              1, true);
            setState(MqttStatus::Connected,
                     QStringLiteral("MQTT: connected to %1 as %2").arg(brokerText, settings.clientId));
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            errno = savedErrno;
            break;
        }
        if (!accepted && connackDeadline.hasExpired()) {
            setState(MqttStatus::Reconnecting,
                     QStringLiteral("MQTT: reconnecting to %1: no answer to the connect within %2 s")
                         .arg(brokerText)
                         .arg(ConnackLimitMs / 1000));
            return false;
        }
        if (accepted) {
            rc = publishPending(session);
            if (rc == MOSQ_ERR_SUCCESS)
                rc = publishScannerList(session);
            if (rc == MOSQ_ERR_NOMEM)
                rc = MOSQ_ERR_SUCCESS;
        }
        tellDrops();
    }

    const QString why = errorText(rc, errno);
    if (isTlsError(rc))
        return refuseTls(session.lastError.isEmpty() ? why : session.lastError);
    setState(MqttStatus::Reconnecting, QStringLiteral("MQTT: reconnecting to %1: %2").arg(brokerText, why));
    return accepted;
}

int MqttPublisher::publishPending(Session &session)
{
    std::vector<Pending> batch;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (queue.empty())
            return MOSQ_ERR_SUCCESS;
        const std::uint64_t first = queue.front().sequence;
        session.nextToSend = std::max(session.nextToSend, first);
        std::size_t index = std::size_t(session.nextToSend - first);
        while (index < queue.size() && session.inFlight.size() + batch.size() < MaxInFlight)
            batch.push_back(queue[index++]);
    }
    for (const Pending &pending : batch) {
        const QByteArray topic = eventTopic(pending.event.scannerId);
        const QByteArray payload = session.format.jsonLine(pending.event);
        int messageId = 0;
        const int rc = mosquitto_publish(session.mosq, &messageId, topic.constData(), payload.size(),
                                         payload.constData(), settings.qos, false);
        if (rc != MOSQ_ERR_SUCCESS && !refusesMessage(rc))
            return rc;
        session.nextToSend = pending.sequence + 1;
        if (rc != MOSQ_ERR_SUCCESS) {
            refused(session, pending, refusedText(rc, topic.size()));
            continue;
        }
        session.inFlight.emplace(messageId, pending.sequence);
        if (session.earlyAcks.erase(messageId) > 0)
            acknowledged(session, messageId);
    }
    return MOSQ_ERR_SUCCESS;
}

int MqttPublisher::publishScannerList(Session &session)
{
    if (session.scannersId >= 0)
        return MOSQ_ERR_SUCCESS;
    QByteArray payload;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (scannerListAcked == scannerListVersion)
            return MOSQ_ERR_SUCCESS;
        payload = scannerList;
        session.scannersVersion = scannerListVersion;
    }
    int messageId = 0;
    const int rc = mosquitto_publish(session.mosq, &messageId, scannersTopicName.constData(), payload.size(),
                                     payload.constData(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS) {
        session.scannersId = messageId;
        return rc;
    }
    if (!refusesMessage(rc))
        return rc;
    {
        std::lock_guard<std::mutex> lock(mutex);
        scannerListAcked = std::max(scannerListAcked, session.scannersVersion);
    }
    tell(MessageSink::Warning,
         QStringLiteral("MQTT: dropped the list of scanners (%1 bytes): %2")
             .arg(payload.size())
             .arg(QString::fromUtf8(mosquitto_strerror(rc))));
    return MOSQ_ERR_SUCCESS;
}

void MqttPublisher::refused(Session &session, const Pending &pending, const QString &why)
{
    quint64 count = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        count = ++current.refused;
    }
    tell(MessageSink::Warning,
         QStringLiteral("MQTT: dropped the event of scanner %1: %2 (%3 refused since the start)")
             .arg(shownId(pending.event.scannerId), why)
             .arg(count));
    settle(session, pending.sequence);
}

void MqttPublisher::acknowledged(Session &session, int messageId)
{
    if (messageId == session.offlineId) {
        session.offlineAcked = true;
        return;
    }
    if (messageId == session.scannersId) {
        session.scannersId = -1;
        // A newer list that came meanwhile is due still.
        std::lock_guard<std::mutex> lock(mutex);
        scannerListAcked = std::max(scannerListAcked, session.scannersVersion);
        return;
    }
    const auto found = session.inFlight.find(messageId);
    if (found == session.inFlight.end()) {
        session.earlyAcks.insert(messageId);
        return;
    }
    const std::uint64_t sequence = found->second;
    session.inFlight.erase(found);
    settle(session, sequence);
}

void MqttPublisher::settle(Session &session, std::uint64_t sequence)
{
    // The queue stays a gapless run of sequence numbers: an event leaves it
    // only from the front, once every older one is acknowledged too.
    std::lock_guard<std::mutex> lock(mutex);
    if (queue.empty() || sequence < queue.front().sequence)
        return; // dropped meanwhile
    session.ackedAhead.insert(sequence);
    while (!queue.empty() && session.ackedAhead.count(queue.front().sequence) > 0) {
        session.ackedAhead.erase(queue.front().sequence);
        queue.pop_front();
        ++current.published;
    }
    const std::uint64_t front = queue.empty() ? nextSequence : queue.front().sequence;
    session.ackedAhead.erase(session.ackedAhead.begin(), session.ackedAhead.lower_bound(front));
    current.queued = qint64(queue.size());
}

void MqttPublisher::flushAtStop(Session &session)
{
    const QDeadlineTimer deadline(StopBudgetMs);
    // The queue has the budget but its last part, which "offline" keeps for
    // itself: a queue too long for the stop must not leave "online" behind.
    const QDeadlineTimer queueDeadline(StopBudgetMs - OfflineShareMs);
    while (!session.offlineAcked && !deadline.hasExpired()) {
        if (session.offlineId < 0) {
            int rc = publishPending(session);
            if (rc == MOSQ_ERR_SUCCESS)
                rc = publishScannerList(session);
            if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NOMEM)
                return;
            bool empty = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                empty = queue.empty() && scannerListAcked == scannerListVersion;
            }
            if ((empty || queueDeadline.hasExpired())
                && mosquitto_publish(session.mosq, &session.offlineId, statusTopicName.constData(),
                                     Offline.size(), Offline.constData(), 1, true)
                    != MOSQ_ERR_SUCCESS) {
                break;
            }
        }
        if (mosquitto_loop(session.mosq, LoopWaitMs, 1) != MOSQ_ERR_SUCCESS)
            return;
    }
    // A clean disconnect: the broker drops the will, "offline" stands.
    mosquitto_disconnect(session.mosq);
    mosquitto_loop(session.mosq, LoopWaitMs, 1);
}
