/*
 * Sends events through an MqttPublisher to a live broker and reads them back with a subscriber of
 * its own. The subscriber is ready before the publisher starts, so it can expect the status online
 * first and then the events in the order they were appended. Leaving the publisher's block
 * destroys it, and the subscriber then waits for offline.
 */
#include "brokertestevent.h"
#include "mqtt/mqttpublisher.h"
#include "support/testmain.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <mosquitto.h>

// The publisher against a broker that runs outside the test, named by
// OVD_TEST_MQTT_PORT on 127.0.0.1: on Windows under Wine, the Linux
// Mosquitto that scripts/windows/test.sh starts (a Windows program there
// cannot start and stop Linux programs, as the Linux test does).

namespace {

// A subscriber made with the same client library, driven by the test's
// own thread: wait() runs its network loop.
class Subscriber
{
public:
    Subscriber()
    {
        mosquitto_lib_init();
        // No client ID is given, which the library allows only with a clean session; it then makes
        // one up. The last argument is what the callbacks get back as self.
        client = mosquitto_new(nullptr, true, this);
        // The library frees the message once the callback returns, so topic and payload are
        // copied.
        mosquitto_message_callback_set(client, [](mosquitto *, void *self, const mosquitto_message *m) {
            static_cast<Subscriber *>(self)->messages.append(
                { QString::fromUtf8(m->topic),
                  QByteArray(static_cast<const char *>(m->payload), m->payloadlen) });
        });
        mosquitto_subscribe_callback_set(client, [](mosquitto *, void *self, int, int, const int *) {
            static_cast<Subscriber *>(self)->subscribed = true;
        });
    }
    ~Subscriber()
    {
        mosquitto_disconnect(client);
        mosquitto_destroy(client);
        mosquitto_lib_cleanup();
    }

    bool start(quint16 port, const char *topic)
    {
        if (mosquitto_connect(client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS
            || mosquitto_subscribe(client, nullptr, topic, 1) != MOSQ_ERR_SUCCESS)
            return false;
        // mosquitto_subscribe only sends the request. Waiting for the broker's answer keeps the
        // test from publishing before the subscription stands.
        return wait([this] { return subscribed; });
    }

    template<typename Condition>
    bool wait(Condition done)
    {
        QElapsedTimer clock;
        clock.start();
        // Callbacks run inside mosquitto_loop on this thread, so messages needs no lock. A pass
        // waits at most 100 ms for traffic before done is asked again, and an error such as a lost
        // connection ends the wait early.
        while (!done() && clock.elapsed() < 60000) {
            if (mosquitto_loop(client, 100, 1) != MOSQ_ERR_SUCCESS)
                return false;
        }
        return done();
    }

    QList<QPair<QString, QByteArray>> messages;

private:
    mosquitto *client = nullptr;
    bool subscribed = false;
};

} // namespace

class TestMqttExternalBroker : public QObject
{
    Q_OBJECT

private slots:
    void publishesEveryEventAndItsStatus();
};

void TestMqttExternalBroker::publishesEveryEventAndItsStatus()
{
    const quint16 port = quint16(qEnvironmentVariableIntValue("OVD_TEST_MQTT_PORT"));
    // A variable that is unset or no number reads as 0 too.
    if (port == 0)
        QSKIP("OVD_TEST_MQTT_PORT names no broker");
    Subscriber subscriber;
    QVERIFY(subscriber.start(port, "ext/#"));

    MqttSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.clientId = QStringLiteral("test-external");
    settings.topicPrefix = QStringLiteral("ext");
    {
        MqttPublisher publisher(settings, QStringLiteral("srv/1"));
        publisher.start();
        const QStringList ids{ QStringLiteral("SC01"), QStringLiteral("a+b"), QStringLiteral("gate/1"),
                               QStringLiteral("50%") };
        constexpr int Burst = 200;
        for (const QString &id : ids)
            publisher.append(brokerTestEvent(id, QStringLiteral("1234")));
        for (int n = 0; n < Burst; ++n)
            publisher.append(brokerTestEvent(QStringLiteral("SC02"), QString::number(n)));

        // 1 status + 4 IDs + 200 of the burst = 205 messages.
        QVERIFY(subscriber.wait([&] { return subscriber.messages.size() >= 1 + ids.size() + Burst; }));
        const auto &messages = subscriber.messages;
        QCOMPARE(messages.at(0).first, QStringLiteral("ext/srv%2F1/status"));
        QCOMPARE(messages.at(0).second, QByteArray("online"));
        // A / would add a topic level and + is a wildcard that no published topic may hold, so
        // both are escaped, and % too, or an ID with %2F in it would read like an escaped one. The
        // JSON keeps the plain ID.
        const QStringList topics{ QStringLiteral("ext/SC01/event"), QStringLiteral("ext/a%2Bb/event"),
                                  QStringLiteral("ext/gate%2F1/event"), QStringLiteral("ext/50%25/event") };
        for (int i = 0; i < ids.size(); ++i) {
            QCOMPARE(messages.at(1 + i).first, topics.at(i));
            const QJsonObject event = QJsonDocument::fromJson(messages.at(1 + i).second).object();
            QCOMPARE(event.value(QStringLiteral("scanner_id")).toString(), ids.at(i));
        }
        // The burst starts at index 5, so uid n at 5 + n shows that none was lost, doubled or
        // moved.
        for (int n = 0; n < Burst; ++n) {
            const QJsonObject event = QJsonDocument::fromJson(messages.at(1 + ids.size() + n).second).object();
            QCOMPARE(event.value(QStringLiteral("uid")).toString(), QString::number(n));
        }
        // That the subscriber has the messages doesn't say that the publisher's own count is down
        // yet, so it is polled.
        QTRY_COMPARE_WITH_TIMEOUT(publisher.status().queued, qint64(0), 30000);
    }
    // The stop says "offline" on the status topic.
    QVERIFY(subscriber.wait([&] { return subscriber.messages.last().second == "offline"; }));
    QCOMPARE(subscriber.messages.last().first, QStringLiteral("ext/srv%2F1/status"));
}

OVD_TEST_GUILESS_MAIN(TestMqttExternalBroker)
#include "tst_mqttexternalbroker.moc"
