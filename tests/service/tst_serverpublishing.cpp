/*
 * Lets the server publish to a real MQTT broker and checks what subscribers receive: the event of
 * an exchange, the retained online and offline status, and the list of scanners at the stop. Each
 * test starts its own broker first, because the broker's port goes into the server's settings.
 * Subscribers to events are started before the exchange, while those to the status may come later
 * and still get the retained state. exchange() plays the scanner over TCP, and its answer must be
 * the same whether or not the broker accepts the server.
 */
#include "protocol/frame.h"
#include "support/mosquittorun.h"
#include "support/servicerun.h"
#include "support/testmain.h"
#include "mqtt/topiclevel.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>

namespace {

QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(payload.size() + Frame::Overhead, '\0');
    buildFrame(payload.constData(), payload.size(), bytes.data());
    return bytes;
}

// A scanner reporting the barcode 1234 with the trigger pressed; its ID is
// the last field, after its length byte.
QByteArray notificationFrom(const QByteArray &scannerId)
{
    // The length goes into a single byte, so an ID may have at most 255 bytes. "SC01" becomes 04
    // 53 43 30 31. The bytes of the ID are taken as they are, so they need not be valid text.
    return frame(QByteArray::fromHex("22 00 81 05 00 00 00 00 C2 00 04 31 32 33 34 01 00 00")
                 + char(scannerId.size()) + scannerId);
}

const QByteArray Notification = notificationFrom("SC01");
// LED-Green permanent 1.0 s, as the worked example of the output command.
const QByteArray GreenAnswer = QByteArray::fromHex("02000DFF7201012101000A04EB");

// One scanner exchange with blocking calls: the answer that came back
// before the close, and the scanner's own port.
QByteArray exchange(quint16 port, quint16 *scannerPort = nullptr, const QByteArray &notification = Notification)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(10000) || socket.write(notification) != notification.size()
        || !socket.waitForBytesWritten(10000)) {
        // An empty result stands for a failed connection or write. It never equals GreenAnswer, so
        // the caller's comparison fails.
        return QByteArray();
    }
    // Taken now because the socket's local port goes back to 0 once the server has closed the
    // connection.
    if (scannerPort)
        *scannerPort = socket.localPort();
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    // Ends with the server's close or after 15 s. The last readAll() picks up bytes that arrived
    // together with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 15000) {
        socket.waitForReadyRead(100);
        bytes += socket.readAll();
    }
    return bytes + socket.readAll();
}

QString ini(quint16 brokerPort, const QString &more = QString())
{
    // The text in more ends up at the end of the [Mqtt] section, which is how password() adds its
    // login. It is filled in after the port, so a "%" in it is not replaced.
    return QStringLiteral("[Tags]\n1\\UID=1234\n1\\Action=Ok_LED-Green,0,10\nsize=1\n"
                          "[Mqtt]\nEnabled=true\nHost=127.0.0.1\nPort=%1\nTopicPrefix=svc\n"
                          "ClientId=svc-test\n%2")
        .arg(brokerPort)
        .arg(more);
}

// Made from the host name of the machine that runs the test, so the expected topic fits wherever
// it runs. topicLevel() turns the name into a single level of the topic.
const QString StatusTopic = QStringLiteral("svc/") + QString::fromUtf8(topicLevel(QSysInfo::machineHostName()))
    + QStringLiteral("/status");

} // namespace

// orvikdemo-server with [Mqtt] on, against a real broker: what a scanner
// exchange publishes, the server's presence, and a broker that refuses it.
class TestServerPublishing : public QObject
{
    Q_OBJECT

private slots:
    void exchangeGivesOneJsonMessage();
    void statusOnlineThenOfflineWhenKilled();
    void statusOfflineAfterSigterm_data();
    void statusOfflineAfterSigterm();
    void password_data();
    void password();
};

void TestServerPublishing::exchangeGivesOneJsonMessage()
{
    MosquittoRun broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    // '+' matches exactly one level, here the scanner's, so an event under an unexpected ID would
    // be received as well and show up in the comparison.
    MqttSubscriber events(broker.port(), QStringLiteral("svc/+/event"), QStringLiteral("svc-events"));
    QVERIFY(events.start());

    ServiceRun run;
    QVERIFY(run.start(ini(broker.port()), {QStringLiteral("--json")}));
    quint16 scannerPort = 0;
    QCOMPARE(exchange(run.port(), &scannerPort).toHex(), GreenAnswer.toHex());
    QTRY_COMPARE_WITH_TIMEOUT(events.messages().size(), 1, 30000);

    const auto message = events.messages().first();
    QCOMPARE(message.first, QStringLiteral("svc/SC01/event"));
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(message.second, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, message.second.constData());
    QCOMPARE(object.value("peer").toString(), QStringLiteral("127.0.0.1:%1").arg(scannerPort));
    QCOMPARE(object.value("scanner_id").toString(), QStringLiteral("SC01"));
    QCOMPARE(object.value("uid_type").toString(), QStringLiteral("Barcode"));
    QCOMPARE(object.value("uid").toString(), QStringLiteral("1234"));
    QCOMPARE(object.value("buttons").toString(), QStringLiteral("Trigger"));
    QCOMPARE(object.value("action").toString(), QStringLiteral("Ok"));
    QCOMPARE(object.value("answer").toString(), QString::fromLatin1(GreenAnswer.toHex().toUpper()));
    QCOMPARE(object.value("answer_sent").toBool(false), true);
    const QDateTime time = QDateTime::fromString(object.value("time").toString(), Qt::ISODateWithMs);
    QVERIFY2(qAbs(time.secsTo(QDateTime::currentDateTimeUtc())) < 120, message.second.constData());
    // The very record of the --json line: one format for every consumer.
    QVERIFY(run.waitForOutputLines(1));
    QCOMPARE(message.second, run.outputLines().first().toUtf8());

    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);
    // Looked at again after the exit: neither the time since the first message nor the stop may
    // have brought a second event.
    QCOMPARE(events.messages().size(), 1);
}

void TestServerPublishing::statusOnlineThenOfflineWhenKilled()
{
    MosquittoRun broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    ServiceRun run;
    QVERIFY(run.start(ini(broker.port())));
    // The broker learns the last will when the client connects. Killed before that, the server
    // would leave nothing for the broker to publish.
    QVERIFY(run.waitForErrorLine(QStringLiteral("MQTT: connected to 127.0.0.1:")));

    // A subscriber that comes later gets the retained state at once.
    MqttSubscriber status(broker.port(), QStringLiteral("svc/+/status"), QStringLiteral("svc-status"));
    QVERIFY(status.start());
    using Message = QPair<QString, QByteArray>;
    // The whole list is compared, so an extra message fails too. The added parentheses keep the
    // preprocessor from splitting the macro's argument at the commas inside the braces.
    QTRY_COMPARE_WITH_TIMEOUT(status.messages(), (QList<Message>{{StatusTopic, "online"}}), 30000);

    // No goodbye from a killed process: the broker publishes its last will.
    run.signal(SIGKILL);
    // SIGKILL cannot be caught, so the process ends without an exit code of its own; the -1 tells
    // this apart from an orderly end.
    QCOMPARE(run.waitForExit(), -1);
    QTRY_COMPARE_WITH_TIMEOUT(status.messages(),
                              (QList<Message>{{StatusTopic, "online"}, {StatusTopic, "offline"}}), 30000);
    // A newcomer gets the retained message alone. Receiving just "offline" shows that the last
    // will was retained and took the place of "online".
    MqttSubscriber later(broker.port(), QStringLiteral("svc/+/status"), QStringLiteral("svc-later"));
    QVERIFY(later.start());
    QTRY_COMPARE_WITH_TIMEOUT(later.messages(), (QList<Message>{{StatusTopic, "offline"}}), 30000);
}

void TestServerPublishing::statusOfflineAfterSigterm_data()
{
    QTest::addColumn<QByteArray>("scannerId");
    QTest::addColumn<QString>("eventTopic");

    QTest::newRow("SC01") << QByteArray("SC01") << QStringLiteral("svc/SC01/event");
    // Not UTF-8: read as Latin-1, a C1 control.
    QTest::newRow("byte 85") << QByteArray("\x85") << QStringLiteral("svc/%C2%85/event");
    // These three bytes are the UTF-8 form of U+FFFF, and each is written as '%' and two hex
    // digits. In the row above the single byte 85 is first read as U+0085, whose UTF-8 form C2 85
    // gives "%C2%85".
    QTest::newRow("noncharacter U+FFFF") << QByteArray("\xEF\xBF\xBF") << QStringLiteral("svc/%EF%BF%BF/event");
}

// An orderly stop leaves the list of scanners and the retained "offline",
// whatever the scanners sent.
void TestServerPublishing::statusOfflineAfterSigterm()
{
    QFETCH(QByteArray, scannerId);
    QFETCH(QString, eventTopic);

    MosquittoRun broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    // '#' matches all levels below "svc", so one subscriber sees the messages in their order:
    // online at 0, the event at 1, the list of scanners at 2 and offline at 3. The checks below
    // rely on these positions.
    MqttSubscriber events(broker.port(), QStringLiteral("svc/#"), QStringLiteral("svc-all"));
    QVERIFY(events.start());
    ServiceRun run;
    QVERIFY(run.start(ini(broker.port())));
    QVERIFY(run.waitForErrorLine(QStringLiteral("MQTT: connected to 127.0.0.1:")));
    QCOMPARE(exchange(run.port(), nullptr, notificationFrom(scannerId)).toHex(), GreenAnswer.toHex());
    // The status sent on connecting and the event of the exchange.
    QTRY_COMPARE_WITH_TIMEOUT(events.messages().size(), 2, 30000);
    QCOMPARE(events.messages().at(1).first, eventTopic);

    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);
    using Message = QPair<QString, QByteArray>;
    QTRY_COMPARE_WITH_TIMEOUT(events.messages().size(), 4, 30000);
    QCOMPARE(events.messages().at(2).first, QString(StatusTopic).replace(QStringLiteral("/status"), QStringLiteral("/scanners")));
    const QJsonObject event = QJsonDocument::fromJson(events.messages().at(1).second).object();
    const QJsonArray scanners = QJsonDocument::fromJson(events.messages().at(2).second).object().value("scanners").toArray();
    QCOMPARE(scanners.size(), 1);
    // Compared with the ID in the event rather than with a fixed text, so the test asks only that
    // both spell it alike, also for bytes that are not valid text.
    QCOMPARE(scanners.at(0).toObject().value("scanner_id"), event.value("scanner_id"));
    QCOMPARE(events.messages().at(3), (Message{StatusTopic, "offline"}));
    MqttSubscriber later(broker.port(), QStringLiteral("svc/+/status"), QStringLiteral("svc-later"));
    QVERIFY(later.start());
    QTRY_COMPARE_WITH_TIMEOUT(later.messages(), (QList<Message>{{StatusTopic, "offline"}}), 30000);
}

void TestServerPublishing::password_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("wrong") << QStringLiteral("not-the-Pa55word") << false;
    QTest::newRow("right") << QStringLiteral("the-Pa55word") << true;
}

void TestServerPublishing::password()
{
    QFETCH(QString, password);
    QFETCH(bool, accepted);

    MosquittoRun broker;
    // Set before the broker starts, so that it asks for the login from its first connection on.
    QVERIFY(broker.setPassword(QStringLiteral("ovd"), QStringLiteral("the-Pa55word")));
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    // The subscriber has to log in as well. It always uses the right password, so in the "wrong"
    // row only the server is turned away.
    MqttSubscriber events(broker.port(), QStringLiteral("svc/+/event"), QStringLiteral("ovd"),
                          {QStringLiteral("-u"), QStringLiteral("ovd"), QStringLiteral("-P"),
                           QStringLiteral("the-Pa55word")});
    QVERIFY(events.start());

    ServiceRun run;
    QVERIFY(run.start(ini(broker.port(), QStringLiteral("Username=ovd\nPassword=%1\n").arg(password))));
    if (accepted) {
        QVERIFY(run.waitForErrorLine(QStringLiteral("MQTT: connected to")));
    } else {
        QVERIFY(run.waitForErrorLine(QStringLiteral("MQTT: refused by")));
        QVERIFY2(run.errorLines().join('\n').contains(QStringLiteral("user name or password")),
                 qPrintable(run.errorLines().join('\n')));
    }
    // The scanners are served the same either way.
    QCOMPARE(exchange(run.port()).toHex(), GreenAnswer.toHex());
    QVERIFY(run.waitForOutputLines(1));
    if (accepted)
        QTRY_COMPARE_WITH_TIMEOUT(events.messages().size(), 1, 30000);

    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);
    // Checked after the server has exited, when it can no longer publish anything late.
    if (!accepted)
        QVERIFY(events.messages().isEmpty());
    // Holds in both rows: neither a refused nor an accepted password may appear in what the server
    // prints.
    QVERIFY(!run.errorLines().join('\n').contains(password));
    QVERIFY(!run.outputLines().join('\n').contains(password));
    // The file that holds the password is written for its owner alone.
    QCOMPARE(QFileInfo(run.iniPath()).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

OVD_TEST_GUILESS_MAIN(TestServerPublishing)
#include "tst_serverpublishing.moc"
