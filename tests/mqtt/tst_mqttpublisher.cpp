#include "brokertestevent.h"
#include "support/mosquittorun.h"
#include "mqtt/mqttpublisher.h"
#include "support/testmain.h"
#include "mqtt/topiclevel.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

// Pads to at least three digits, so numbered(7) is "n007" and numbered(12345) is "n12345". The
// number is read back with mid(1).toInt(), which copes with the leading zeros.
QString numbered(int n)
{
    return QStringLiteral("n%1").arg(n, 3, 10, QLatin1Char('0'));
}

// The prefix also makes the client ID, so prefix "stop" connects as "test-stop", the name that
// offlineAtStop() looks for in the broker's output. Change the two together.
MqttSettings settingsFor(quint16 port, const QString &prefix)
{
    MqttSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.clientId = QStringLiteral("test-") + prefix;
    settings.topicPrefix = prefix;
    return settings;
}

// A payload that is no JSON object gives an empty object. Looking up a member then yields an empty
// string, so a comparison fails with a readable difference.
QJsonObject json(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// The UIDs of the messages, in the order they came.
QStringList uids(const QList<QPair<QString, QByteArray>> &messages)
{
    // A payload without a "uid" still adds an entry, an empty string, so the list stays as long as
    // the messages and an exact comparison notices it.
    QStringList list;
    for (const auto &message : messages)
        list.append(json(message.second).value(QStringLiteral("uid")).toString());
    return list;
}

// Counts repeated UIDs once: n000, n001, n000 gives 2. A wait on this count is not satisfied early
// by events that were sent again.
int distinctCount(const QStringList &list)
{
    return QSet<QString>(list.cbegin(), list.cend()).size();
}

// What the process writes to its standard error meanwhile; the publisher
// tells its state and its drops there.
class StderrCapture
{
public:
    // The redirection works on the file descriptor and not on a stream object, so it catches
    // whatever the process writes to descriptor 2, from whichever thread or library.
    StderrCapture()
    {
        // The file has to be open before handle() gives a descriptor that dup2() can use.
        file.open();
        // Text still buffered belongs to the time before the capture, so it goes to the old target
        // first.
        std::fflush(stderr);
        // The duplicate keeps the original target open; dup2() below closes descriptor 2 before it
        // points it at the file.
        saved = dup(STDERR_FILENO);
        dup2(file.handle(), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        // Pushes out what is still buffered while descriptor 2 leads to the file; after the dup2()
        // below it would appear on the real stderr.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    QString text() const
    {
        // Opens the file a second time by name, to get a read position of its own. Descriptor 2
        // shares its position with `file`, so reading through that one would move the place where
        // the next line is written.
        QFile copy(file.fileName());
        copy.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(copy.readAll());
    }

private:
    // Destroyed after the destructor's body has run, so descriptor 2 is already back at its old
    // target when the file is closed and removed.
    QTemporaryFile file;
    int saved = -1;
};

} // namespace

class TestMqttPublisher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void topicsOfScannerIds();
    void burstAcrossBrokerRestart();
    void queueLimitDropsOldest();
    void tlsChecksTheServer_data();
    void tlsChecksTheServer();
    void anyScannerIdIsPublishedOrDropped_data();
    void anyScannerIdIsPublishedOrDropped();
    void offlineAtStop_data();
    void offlineAtStop();
    void scannerListIsRetained();

private:
    // Filled once by initTestCase() and read by tlsChecksTheServer(). The directory goes away with
    // the test object, so the keys do not outlive the run.
    QTemporaryDir certificates;
};

// Qt Test calls this once before the other slots and runs none of them if it fails, so without a
// working openssl command the tests that need no TLS do not run either.
void TestMqttPublisher::initTestCase()
{
    // A test CA that signs the broker's certificate for 127.0.0.1, and a
    // second CA that signed nothing of it.
    const QString dir = certificates.path();
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Runs in the temporary directory, so the bare file names in the arguments land there. A
    // program that cannot be started, takes over 60 s or exits with another code than 0 counts as
    // failed, and its merged output is shown to tell why.
    const auto openssl = [&dir](const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(dir);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("openssl"), arguments);
        const bool ok = process.waitForFinished(60000) && process.exitCode() == 0;
        if (!ok)
            qWarning().noquote() << process.readAll();
        return ok;
    };
    for (const char *ca : {"ca", "other-ca"}) {
        const QString name = QString::fromLatin1(ca);
        // With -x509 the request becomes a self-signed certificate at once, which is all a test CA
        // needs. The -nodes in `ec` leaves the key without a passphrase, so nothing waits for
        // input.
        QVERIFY(openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                        + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                      QStringLiteral("-out"), name + QStringLiteral(".crt"),
                                      QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                      QStringLiteral("/CN=OrvikDemo test ") + name}));
    }
    QVERIFY(openssl(QStringList{QStringLiteral("req")} + ec
                    + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                  QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                                  QStringLiteral("-addext"),
                                  QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")}));
    // Signed with "ca" alone, which is what makes "other-ca" the wrong one later. An extension in
    // a request is not taken over by itself; without -copy_extensions the certificate would lack
    // the alternative names.
    QVERIFY(openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                     QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                     QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.crt"),
                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-copy_extensions"),
                     QStringLiteral("copy")}));
}

// Every ID that a topic level cannot hold as it is lands on the level that
// topiclevel.h documents, and the record inside still names it as it came.
void TestMqttPublisher::topicsOfScannerIds()
{
    MosquittoRun broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    // The filter ends in "#", so the status message and the events come through one subscription
    // and their order relative to each other can be checked.
    MqttSubscriber events(broker.port(), QStringLiteral("ids/#"), QStringLiteral("ids-events"));
    QVERIFY(events.start());

    // The server's name has a slash on purpose: it must become one topic level, "srv%2F1", and not
    // two.
    MqttPublisher publisher(settingsFor(broker.port(), QStringLiteral("ids")), QStringLiteral("srv/1"));
    publisher.start();
    const QStringList ids{QStringLiteral("SC01"), QStringLiteral("a+b"), QStringLiteral("#"),
                          QStringLiteral("gate/1"), QString(), QStringLiteral("50%")};
    for (const QString &id : ids)
        publisher.append(brokerTestEvent(id, QStringLiteral("1234")));

    // One more than the IDs, for the "online" that goes out before the events: six IDs make seven
    // messages.
    QTRY_COMPARE_WITH_TIMEOUT(events.messages().size(), ids.size() + 1, 30000);
    const auto messages = events.messages();
    QCOMPARE(messages.at(0).first, QStringLiteral("ids/srv%2F1/status"));
    QCOMPARE(messages.at(0).second, QByteArray("online"));
    // In the order of `ids`. The empty ID becomes a lone "%", which differs from the "50%25" of an
    // ID that itself contains a percent sign.
    const QStringList expected{QStringLiteral("ids/SC01/event"), QStringLiteral("ids/a%2Bb/event"),
                               QStringLiteral("ids/%23/event"), QStringLiteral("ids/gate%2F1/event"),
                               QStringLiteral("ids/%/event"), QStringLiteral("ids/50%25/event")};
    for (int i = 0; i < ids.size(); ++i) {
        QCOMPARE(messages.at(i + 1).first, expected.at(i));
        QCOMPARE(json(messages.at(i + 1).second).value(QStringLiteral("scanner_id")).toString(), ids.at(i));
    }
    // The subscriber can have a message before its PUBACK is back at the publisher, so the queue
    // may still hold an event here and has to be polled.
    QTRY_COMPARE_WITH_TIMEOUT(publisher.status().queued, qint64(0), 30000);
    QCOMPARE(publisher.status().state, MqttStatus::Connected);
}

// The broker goes away for 5 s in the middle of 200 events. Each event stays
// queued until its PUBACK, and a reconnect sends the queue again from its
// oldest event: the ones the broker took without its PUBACK reaching the
// publisher arrive twice. So the subscriber may see an earlier event again,
// but never a new one out of turn, and in the end every one of them.
void TestMqttPublisher::burstAcrossBrokerRestart()
{
    MosquittoRun broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber subscriber(broker.port(), QStringLiteral("burst/+/event"), QStringLiteral("burst-sub"));
    QVERIFY(subscriber.start());

    MqttPublisher publisher(settingsFor(broker.port(), QStringLiteral("burst")), QStringLiteral("srv"));
    publisher.start();
    for (int n = 0; n < 100; ++n)
        publisher.append(brokerTestEvent(QStringLiteral("SC01"), numbered(n)));
    // Makes sure that the connection stood and events were flowing before the broker goes;
    // otherwise the test might only cover a first connect that comes late.
    QTRY_VERIFY_WITH_TIMEOUT(!subscriber.messages().isEmpty(), 30000);

    broker.stop();
    // Appended with the broker stopped, so these hundred have to wait in the queue behind whatever
    // of the first hundred is unacknowledged.
    for (int n = 100; n < 200; ++n)
        publisher.append(brokerTestEvent(QStringLiteral("SC01"), numbered(n)));
    // The publisher has to have noticed the loss first, so that the five seconds below are spent
    // in the reconnecting state.
    QTRY_COMPARE_WITH_TIMEOUT(publisher.status().state, MqttStatus::Reconnecting, 30000);
    QTest::qWait(5000); // the broker's time away, not a condition
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    QVERIFY(subscriber.start()); // its session kept what came meanwhile

    // Waits on distinct UIDs because repeats are allowed; the plain number of messages could reach
    // 200 while some events are still missing.
    QTRY_COMPARE_WITH_TIMEOUT(distinctCount(uids(subscriber.messages())), 200, 90000);
    int next = 0; // the next event not seen yet
    for (const QString &uid : uids(subscriber.messages())) {
        const int n = uid.mid(1).toInt();
        // With next at 57, n040 passes as a repeat, n057 passes and moves next to 58, but n058
        // would fail because n057 was skipped.
        QVERIFY2(n <= next, qPrintable(QStringLiteral("%1 came before %2").arg(uid, numbered(next))));
        if (n == next)
            ++next;
    }
    // Each step of next needed exactly the event of that number, so 200 means that n000 to n199
    // all came, each for the first time in its turn.
    QCOMPARE(next, 200);
    QCOMPARE(publisher.status().dropped, quint64(0));
}

// With a limit of 10 and 25 events appended while the broker is away, n000 to n014 must give way
// and n015 to n024 must arrive once it is back.
void TestMqttPublisher::queueLimitDropsOldest()
{
    // The subscriber's session exists before the publisher comes, so that
    // it gets everything from the publisher's first connection on.
    MosquittoRun broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber subscriber(broker.port(), QStringLiteral("limit/+/event"), QStringLiteral("limit-sub"));
    QVERIFY(subscriber.start());
    broker.stop();

    // Declared before the publisher and therefore destroyed after it, so lines written while the
    // publisher stops still go to the file.
    StderrCapture stderrText;
    // The port is read while the broker is stopped and is used again after its restart; the test
    // relies on it staying the same.
    MqttSettings settings = settingsFor(broker.port(), QStringLiteral("limit"));
    settings.queueLimit = 10;
    MqttPublisher publisher(settings, QStringLiteral("srv"));
    publisher.start();
    for (int n = 0; n < 25; ++n)
        publisher.append(brokerTestEvent(QStringLiteral("SC01"), numbered(n)));
    // Checked without waiting: append() has to do the counting itself, before it returns. 25
    // events less the 10 that fit leave 15.
    QCOMPARE(publisher.status().dropped, quint64(15));
    QCOMPARE(publisher.status().queued, qint64(10));
    // Waits for the running total and not for a number of lines, since the drops may be reported
    // in one line or in several.
    QTRY_VERIFY_WITH_TIMEOUT(stderrText.text().contains(QStringLiteral("dropped, 15 since the start")), 30000);
    QVERIFY(stderrText.text().contains(QStringLiteral("MQTT: queue full (QueueLimit=10)")));

    QVERIFY2(broker.start(), qPrintable(broker.output()));
    QVERIFY(subscriber.start());
    QStringList expected;
    for (int n = 15; n < 25; ++n)
        expected.append(numbered(n));
    // An exact comparison: a dropped event that came after all, a repeat or a change of order
    // would each fail it.
    QTRY_COMPARE_WITH_TIMEOUT(uids(subscriber.messages()), expected, 60000);
}

// The broker and its certificate are the same in both rows; what changes is the CA file that the
// publisher is told to check against.
void TestMqttPublisher::tlsChecksTheServer_data()
{
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<bool>("publishes");

    QTest::newRow("the CA that signed it") << QStringLiteral("ca.crt") << true;
    QTest::newRow("a CA that did not") << QStringLiteral("other-ca.crt") << false;
}

void TestMqttPublisher::tlsChecksTheServer()
{
    QFETCH(QString, caFile);
    QFETCH(bool, publishes);

    MosquittoRun broker;
    broker.setTls(certificates.filePath(QStringLiteral("server.crt")),
                  certificates.filePath(QStringLiteral("server.key")));
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    // The subscriber uses the plain port, so it works whichever CA the publisher was given, and
    // its silence in the second row is down to the publisher.
    MqttSubscriber subscriber(broker.port(), QStringLiteral("tls/+/event"), QStringLiteral("tls-sub"));
    QVERIFY(subscriber.start());

    MqttSettings settings = settingsFor(broker.tlsPort(), QStringLiteral("tls"));
    settings.tls = true;
    settings.caFile = certificates.filePath(caFile);
    MqttPublisher publisher(settings, QStringLiteral("srv"));
    publisher.start();
    publisher.append(brokerTestEvent(QStringLiteral("SC01"), QStringLiteral("1234")));

    if (publishes) {
        QTRY_COMPARE_WITH_TIMEOUT(uids(subscriber.messages()), QStringList{QStringLiteral("1234")}, 30000);
        QCOMPARE(publisher.status().state, MqttStatus::Connected);
    } else {
        // An untrusted certificate must end in Refused, a state apart from the Reconnecting of a
        // broker that is merely away.
        QTRY_COMPARE_WITH_TIMEOUT(publisher.status().state, MqttStatus::Refused, 30000);
        QVERIFY2(publisher.status().text.contains(QStringLiteral("TLS failure")),
                 qPrintable(publisher.status().text));
        QVERIFY(subscriber.messages().isEmpty());
        QCOMPARE(publisher.status().queued, qint64(1)); // kept for a broker it can trust
    }
}

// The column `dropped` is compared with the publisher's `refused` counter, which stands for events
// that fit no topic. Its `dropped` counter, the one queueLimitDropsOldest() reads, has to stay at
// 0 in each row.
void TestMqttPublisher::anyScannerIdIsPublishedOrDropped_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("dropped");

    QTest::newRow("C1 U+0085") << QStringList{QString(QChar(0x85))} << 0;
    QTest::newRow("noncharacter U+FFFF") << QStringList{QString(QChar(0xFFFF))} << 0;
    QTest::newRow("noncharacter U+FDD0") << QStringList{QString(QChar(0xFDD0))} << 0;
    QTest::newRow("lone surrogate") << QStringList{QString(QChar(0xD800))} << 0;
    QTest::newRow("embedded NUL") << QStringList{QStringLiteral("a") + QChar(0) + QStringLiteral("b")} << 0;
    QTest::newRow("plus, hash, slash") << QStringList{QStringLiteral("+"), QStringLiteral("#"), QStringLiteral("/")}
                                       << 0;
    // "prop/" + level + "/event": 65535 bytes is the most a topic holds.
    QTest::newRow("topic of 65535 bytes") << QStringList{QString(65535 - 11, QLatin1Char('x'))} << 0;
    // "prop/" is 5 bytes and "/event" is 6, hence the 11. An ID of 65525 bytes gives 65536 in all,
    // one more than fits.
    QTest::newRow("topic of 65536 bytes") << QStringList{QString(65536 - 11, QLatin1Char('x'))} << 1;
    // U+0085 is escaped to "%C2%85", six bytes, so 11000 of them take 66000 bytes, while unescaped
    // they would take 22000. This shows that the limit applies to the escaped level. The IDs
    // around it must still get through.
    QTest::newRow("escapes beyond 65535 bytes, between others")
        << QStringList{QStringLiteral("SC01"), QString(11000, QChar(0x85)), QStringLiteral("SC02")} << 1;

    // Any bytes that a scanner may send as its ID, as the notification
    // decoder reads them (UTF-8 when they are, else Latin-1), and as raw
    // UTF-16 units.
    QStringList random;
    // The fixed seed gives the same IDs on each run, so a failure can be repeated.
    QRandomGenerator generator(20261215);
    for (int i = 0; i < 300; ++i) {
        // The upper bound is exclusive: 1 to 32 bytes.
        QByteArray bytes(int(generator.bounded(1, 33)), Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(generator.bounded(256));
        // The three readings take turns. The last one makes a unit of two bytes each and leaves
        // out an odd byte at the end, so a single byte becomes an empty ID, which is a valid case
        // too.
        if (i % 3 == 0)
            random.append(QString::fromLatin1(bytes));
        else if (i % 3 == 1)
            random.append(QString::fromUtf8(bytes));
        else
            random.append(QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2));
    }
    QTest::newRow("random byte strings, seed 20261215") << random << 0;
}

// Whatever the scanner ID, its event is published or dropped alone with a
// line that names it; the events behind it go on, on the same connection.
void TestMqttPublisher::anyScannerIdIsPublishedOrDropped()
{
    QFETCH(QStringList, ids);
    QFETCH(int, dropped);

    MosquittoRun broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber subscriber(broker.port(), QStringLiteral("prop/+/event"), QStringLiteral("prop-sub"));
    QVERIFY(subscriber.start());

    StderrCapture stderrText;
    MqttPublisher publisher(settingsFor(broker.port(), QStringLiteral("prop")), QStringLiteral("srv"));
    publisher.start();
    for (int i = 0; i < ids.size(); ++i)
        publisher.append(brokerTestEvent(ids.at(i), numbered(i)));
    // Serves as the end mark: events go out in order, so once this one is in, those before it have
    // been published or given up.
    publisher.append(brokerTestEvent(QStringLiteral("SC-last"), QStringLiteral("last")));

    QTRY_VERIFY_WITH_TIMEOUT(uids(subscriber.messages()).contains(QStringLiteral("last")), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.status().queued, qint64(0), 30000);
    QCOMPARE(publisher.status().refused, quint64(dropped));
    QCOMPARE(publisher.status().dropped, quint64(0));
    QCOMPARE(publisher.status().state, MqttStatus::Connected);

    // Equal IDs share a topic and the later payload replaces the earlier one. That does no harm,
    // since only the scanner ID is compared below and it is the same in both.
    QHash<QString, QByteArray> payloadOf;
    for (const auto &message : subscriber.messages())
        payloadOf.insert(message.first, message.second);
    int missing = 0;
    for (int i = 0; i < ids.size(); ++i) {
        const QString topic = QString::fromUtf8(publisher.eventTopic(ids.at(i)));
        // A lone surrogate does not survive the way through UTF-8 and back, so for such an ID the
        // arrival on its topic is all that is checked.
        if (payloadOf.contains(topic)) {
            // The record keeps the ID as it came (one that UTF-8 can carry).
            if (QString::fromUtf8(ids.at(i).toUtf8()) == ids.at(i))
                QCOMPARE(json(payloadOf.value(topic)).value(QStringLiteral("scanner_id")).toString(), ids.at(i));
            continue;
        }
        ++missing;
        // Excess length is the only excuse for a missing event. The size is computed from the
        // topic itself and does not rely on the row's expected count.
        QVERIFY2(topic.toUtf8().size() > 65535,
                 qPrintable(numbered(i) + QStringLiteral(" neither published nor too long")));
        // The first 16 bytes of the escaped level are enough to recognise the ID; the line is not
        // expected to repeat one of 65000 characters.
        const QString line = QStringLiteral("MQTT: dropped the event of scanner ")
            + QString::fromUtf8(topicLevel(ids.at(i)).left(16));
        QVERIFY2(stderrText.text().contains(line), qPrintable(stderrText.text().left(2000)));
    }
    QCOMPARE(missing, dropped);
    // Exactly one line for each lost event, and none for those that were published.
    QCOMPARE(stderrText.text().count(QStringLiteral("MQTT: dropped the event of scanner")), dropped);
    // A broker closes the connection on a malformed topic, so a reconnect would show that one had
    // been sent.
    QVERIFY2(!stderrText.text().contains(QStringLiteral("reconnecting")), qPrintable(stderrText.text().left(2000)));
}

void TestMqttPublisher::offlineAtStop_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("backlog");

    QTest::newRow("nothing queued") << QStringList() << 0;
    QTest::newRow("after scanner ID U+0085") << QStringList{QString(QChar(0x85))} << 0;
    QTest::newRow("after a topic beyond 65535 bytes") << QStringList{QString(70000, QLatin1Char('x'))} << 0;
    // More than a stop can publish in its time: "offline" goes out anyway.
    QTest::newRow("200000 events queued") << QStringList() << 200000;
}

// The retained status reads "offline" after the publisher stopped in
// order, whatever was left in its queue.
void TestMqttPublisher::offlineAtStop()
{
    QFETCH(QStringList, ids);
    QFETCH(int, backlog);

    MosquittoRun broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber status(broker.port(), QStringLiteral("stop/+/status"), QStringLiteral("stop-status"));
    QVERIFY(status.start());
    using Message = QPair<QString, QByteArray>;
    const QString topic = QStringLiteral("stop/srv/status");
    {
        // The publisher lives in this block only: its destructor is the orderly stop that the test
        // is about.
        MqttSettings settings = settingsFor(broker.port(), QStringLiteral("stop"));
        // Above the 200000 events of the largest row, so that the queue limit does not shorten the
        // backlog before the stop.
        settings.queueLimit = 1000000;
        MqttPublisher publisher(settings, QStringLiteral("srv"));
        publisher.start();
        // Waits until the connection stands; a publisher stopped before that would have no
        // "online" to replace.
        QTRY_COMPARE_WITH_TIMEOUT(status.messages(), (QList<Message>{{topic, "online"}}), 30000);
        for (const QString &id : ids)
            publisher.append(brokerTestEvent(id, QStringLiteral("1234")));
        for (int n = 0; n < backlog; ++n)
            publisher.append(brokerTestEvent(QStringLiteral("SC01"), numbered(n)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(status.messages(), (QList<Message>{{topic, "online"}, {topic, "offline"}}), 30000);
    // A clean disconnect: the "offline" above is the publisher's own, not
    // its last will, which the broker publishes for a lost connection.
    QTRY_VERIFY2_WITH_TIMEOUT(broker.output().contains(QStringLiteral("Client test-stop disconnected.")),
                              qPrintable(broker.output()), 30000);
    // A new session receives what the broker has retained, and that is one message for the topic:
    // "offline" must have replaced "online".
    MqttSubscriber later(broker.port(), QStringLiteral("stop/+/status"), QStringLiteral("stop-later"));
    QVERIFY(later.start());
    QTRY_COMPARE_WITH_TIMEOUT(later.messages(), (QList<Message>{{topic, "offline"}}), 30000);
}

// The list of scanners stands retained for whoever subscribes later. Lists
// handed over while the broker is away go out as the latest alone, and the
// one handed over just before the stop is out before "offline".
void TestMqttPublisher::scannerListIsRetained()
{
    MosquittoRun broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    // Its session is known to the broker before the publisher exists, so it sees what is published
    // from the first connection on. The filter covers both the status and the list, which makes
    // their order visible.
    MqttSubscriber early(broker.port(), QStringLiteral("sc/#"), QStringLiteral("sc-early"));
    QVERIFY(early.start());
    broker.stop();

    using Message = QPair<QString, QByteArray>;
    const QString topic = QStringLiteral("sc/srv%2F1/scanners");
    const QString status = QStringLiteral("sc/srv%2F1/status");
    {
        MqttPublisher publisher(settingsFor(broker.port(), QStringLiteral("sc")), QStringLiteral("srv/1"));
        QCOMPARE(publisher.scannersTopic(), topic.toUtf8());
        publisher.start();
        // Both lists are handed over with the broker stopped. The second replaces the first, so
        // [1] must not show up anywhere below.
        publisher.publishScanners("{\"scanners\":[1]}");
        publisher.publishScanners("{\"scanners\":[2]}");
        QTRY_COMPARE_WITH_TIMEOUT(publisher.status().state, MqttStatus::Reconnecting, 30000);
        QVERIFY2(broker.start(), qPrintable(broker.output()));
        QVERIFY(early.start());
        // The comparison covers the whole list of messages: "online" comes first, then the latest
        // list, once.
        QTRY_COMPARE_WITH_TIMEOUT(early.messages(),
                                  (QList<Message>{{status, "online"}, {topic, "{\"scanners\":[2]}"}}), 30000);

        MqttSubscriber later(broker.port(), QStringLiteral("sc/+/scanners"), QStringLiteral("sc-later"));
        QVERIFY(later.start());
        QTRY_COMPARE_WITH_TIMEOUT(later.messages(), (QList<Message>{{topic, "{\"scanners\":[2]}"}}), 30000);
        // Handed over right before the block ends, with no wait in between, so the destructor has
        // to send it before it says "offline".
        publisher.publishScanners("{\"scanners\":[3]}");
    }
    // The four are "online", list [2], list [3] and "offline", in that order.
    QTRY_COMPARE_WITH_TIMEOUT(early.messages().size(), 4, 30000);
    QCOMPARE(early.messages().at(2), (Message{topic, "{\"scanners\":[3]}"}));
    QCOMPARE(early.messages().at(3), (Message{status, "offline"}));
    // The retained list outlives the publisher: a session opened after the stop still gets [3].
    MqttSubscriber afterStop(broker.port(), QStringLiteral("sc/+/scanners"), QStringLiteral("sc-after"));
    QVERIFY(afterStop.start());
    QTRY_COMPARE_WITH_TIMEOUT(afterStop.messages(), (QList<Message>{{topic, "{\"scanners\":[3]}"}}), 30000);
}

// The class with Q_OBJECT is declared in this .cpp and not in a header, so moc's output for it has
// to be included at the end.
OVD_TEST_GUILESS_MAIN(TestMqttPublisher)
#include "tst_mqttpublisher.moc"
