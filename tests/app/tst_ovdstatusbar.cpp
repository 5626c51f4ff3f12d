/*
 * Checks the status bar against real traffic: scanners on loopback sockets drive the counts, and a
 * Mosquitto broker started by the test drives the MQTT state. The broker has to run before the ini
 * file is written, because its port goes into that file, and the subscriber starts before the
 * window so that it misses none of the messages. Where only the text matters, a status is handed
 * straight to an OvdStatusBar without window or broker. Label changes that depend on the network
 * are polled, as they arrive through the event loop.
 */
#include "appfixture.h"
#include "support/mosquittorun.h"
#include "mqtt/mqttpublisher.h"
#include "app/elidedlabel.h"
#include "app/ovdmain.h"
#include "host/ovdhost.h"
#include "app/ovdstatusbar.h"
#include "app/programlook.h"
#include "support/rawpeer.h"
#include "support/testmain.h"
#include "mqtt/topiclevel.h"

#include <QLabel>
#include <QSysInfo>
#include <QTcpSocket>

using namespace AppFixture;

class TestOvdStatusBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void countsExchangesAndAnswersNotSent();
    void messageShowsBesideTheState();
    void showsThePublisher();
    void showsThePublishersCounts_data();
    void showsThePublishersCounts();
    void offlineWhenTheWindowCloses_data();
    void offlineWhenTheWindowCloses();
};

void TestOvdStatusBar::initTestCase()
{
    applyProgramLook();
}

void TestOvdStatusBar::init()
{
    // Runs before each data row too. messageShowsBesideTheState() writes no ini file and relies on
    // finding none, in particular no [Mqtt] section left by another test.
    removeConfig();
}

// Three scanners, one of which resets its connection before the answer:
// three events, one answer not sent, and none connected afterwards.
void TestOvdStatusBar::countsExchangesAndAnswersNotSent()
{
    // The quotes keep the commas inside one value; unquoted, QSettings reads the value as a list.
    QVERIFY(writeIni(QStringLiteral("[Tags]\n1\\UID=123456\n1\\Action=\"Ok_LED-Green,0,10\"\n")));
    OvdMain window(loopbackRun());
    const OvdStatusBar *bar = window.statusLine;
    const ListenOutcome &outcome = window.host->listenOutcome();
    QTRY_COMPARE_WITH_TIMEOUT(int(outcome.state()), int(ListenOutcome::Listening), 10000);
    const quint16 port = outcome.port();
    QTRY_COMPARE_WITH_TIMEOUT(bar->listenLabel->text(), QStringLiteral("Listening on 127.0.0.1:%1").arg(port), 10000);
    QCOMPARE(bar->lastEventLabel->text(), QStringLiteral("No event yet"));

    const QByteArray answer = frame(QByteArray::fromHex("72 01 01 21 01 00 0A"));
    // Two scanners, one after the other, get their full answer. Each socket closes at the end of
    // its turn, so neither is meant to be counted as connected when the third one arrives.
    for (int i = 0; i < 2; ++i) {
        QTcpSocket scanner;
        scanner.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY2(scanner.waitForConnected(10000), qPrintable(scanner.errorString()));
        scanner.write(barcodeNotification());
        QByteArray received;
        while (received.size() < answer.size() && scanner.waitForReadyRead(10000))
            received += scanner.readAll();
        QCOMPARE(received, answer);
    }
    {
        RawPeer scanner;
        QVERIFY2(scanner.connectTo(port), qPrintable(scanner.errorString()));
        QVERIFY2(scanner.send(barcodeNotification()), qPrintable(scanner.errorString()));
        // While it waits for the notification's answer, the connected count shows it.
        QTRY_COMPARE_WITH_TIMEOUT(bar->connectedLabel->text(), QStringLiteral("Connected: 1"), 10000);
        // The reset comes only after the label has shown the connection, so the server has
        // accepted this scanner, and before the answer has gone out, so that it cannot be
        // delivered.
        scanner.reset();
    }

    // 2 answered + 1 reset = 3 events. The failed answer is compared without another wait, so it
    // must be counted no later than the event it belongs to.
    QTRY_COMPARE_WITH_TIMEOUT(bar->events(), 3, 10000);
    QCOMPARE(bar->answersNotSent(), 1);
    QCOMPARE(bar->eventsLabel->text(), QStringLiteral("Events: 3"));
    QCOMPARE(bar->failedLabel->text(), QStringLiteral("Failed: 1"));
    QCOMPARE(bar->failedLabel->toolTip(), QStringLiteral("Failed exchanges since the start: 1\nnot sent: 1"));
    QVERIFY2(bar->lastEventLabel->text().contains(QRegularExpression(QStringLiteral("^Last: \\d\\d:\\d\\d:\\d\\d$"))),
             qPrintable(bar->lastEventLabel->text()));
    QTRY_COMPARE_WITH_TIMEOUT(bar->connectedLabel->text(), QStringLiteral("Connected: 0"), 10000);
}

// A message (a reload, a failed save) gets the left of the bar, and the
// listening state and the counts stay in view beside it, however long it is.
void TestOvdStatusBar::messageShowsBesideTheState()
{
    OvdMain window(loopbackRun());
    // Wide enough for every count the bar shows beside a short message.
    window.resize(1000, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const OvdStatusBar *bar = window.statusLine;
    QTRY_VERIFY_WITH_TIMEOUT(bar->listenLabel->text().startsWith(QStringLiteral("Listening on")), 10000);
    window.statusLine->showMessage(QStringLiteral("Tags reloaded from /a/b/ovd.ini: 8 entries"));
    QTRY_VERIFY(bar->listenLabel->isVisible());
    // A short message still keeps at least the left quarter of the bar: at a width of 1000 the
    // state may not start before x = 250.
    QVERIFY2(bar->listenLabel->x() >= bar->width() / 4,
             qPrintable(QStringLiteral("state at x %1 of %2").arg(bar->listenLabel->x()).arg(bar->width())));

    // One longer than the room left of the state ends in "…" within that
    // room; the tooltip has it whole, and a shorter one shows whole again.
    QString longText = QStringLiteral("/home/someone/veltra/OrvikDemo/ovd.ini:12: ");
    // Adds up to more than 600 characters, too many for any share of a bar 1000 pixels wide.
    for (int i = 0; i < 20; ++i)
        longText += QStringLiteral("Tags entry %1 ignored: no UID; ").arg(i);
    window.statusLine->showMessage(longText);
    const ElidedLabel *message = bar->messageLabel;
    QTRY_VERIFY(message->text().endsWith(QChar(0x2026)));
    // Without the final ellipsis, the text shown has to be an unchanged beginning of the message,
    // so the cut may only be at the end.
    QVERIFY2(longText.startsWith(message->text().chopped(1)), qPrintable(message->text()));
    QCOMPARE(message->toolTip(), longText);
    // The bar reports the whole message and not the shortened text of its label.
    QCOMPARE(bar->currentMessage(), longText);
    QVERIFY(message->geometry().right() < bar->listenLabel->x());
    // The text has to fit by its measured width; otherwise the label would clip it and the
    // ellipsis would be out of sight.
    QVERIFY(message->fontMetrics().horizontalAdvance(message->text()) <= message->width());

    window.statusLine->showMessage(QStringLiteral("Tags reloaded"));
    // No wait here: a new message and clearMessage() both have to reach the label at once.
    QCOMPARE(message->text(), QStringLiteral("Tags reloaded"));
    window.statusLine->clearMessage();
    QCOMPARE(message->text(), QString());
}

// The window publishes what it drains, and its status bar follows the
// broker; without [Mqtt] Enabled there is nothing to show.
void TestOvdStatusBar::showsThePublisher()
{
    MosquittoRun broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    // The + stands for exactly one topic level, here the scanner's ID, so the status topic of the
    // window is not among these messages.
    MqttSubscriber events(broker.port(), QStringLiteral("orvikdemo/+/event"), QStringLiteral("window-events"));
    QVERIFY(events.start());
    QVERIFY(writeIni(QStringLiteral("[Mqtt]\nEnabled=true\nHost=127.0.0.1\nPort=%1\n").arg(broker.port())));
    OvdMain window(loopbackRun());
    const OvdStatusBar *bar = window.statusLine;
    const QString connected = QStringLiteral("MQTT: connected to 127.0.0.1:%1").arg(broker.port());
    // Only the start is compared, since counts of dropped or refused messages may follow it.
    QTRY_VERIFY2_WITH_TIMEOUT(bar->publisherLabel->text().startsWith(connected),
                              qPrintable(bar->publisherLabel->text()), 30000);
    // The window is never shown in this test, so isVisible() would be false for every label.
    // isVisibleTo() tells whether the label would appear along with the bar.
    QVERIFY(bar->publisherLabel->isVisibleTo(bar));

    const ListenOutcome &outcome = window.host->listenOutcome();
    QTRY_COMPARE_WITH_TIMEOUT(int(outcome.state()), int(ListenOutcome::Listening), 10000);
    QTcpSocket scanner;
    scanner.connectToHost(QHostAddress::LocalHost, outcome.port());
    QVERIFY2(scanner.waitForConnected(10000), qPrintable(scanner.errorString()));
    scanner.write(barcodeNotification());
    QTRY_COMPARE_WITH_TIMEOUT(events.messages().size(), 1, 30000);
    QCOMPARE(events.messages().first().first, QStringLiteral("orvikdemo/SC01/event"));

    broker.stop();
    QTRY_VERIFY2_WITH_TIMEOUT(bar->publisherLabel->text().startsWith(QStringLiteral("MQTT: reconnecting to")),
                              qPrintable(bar->publisherLabel->text()), 30000);

    // A bar that was never given a publisher's status must keep the label hidden.
    OvdStatusBar without;
    QVERIFY(!without.publisherLabel->isVisibleTo(&without));
}

void TestOvdStatusBar::showsThePublishersCounts_data()
{
    QTest::addColumn<quint64>("dropped");
    QTest::addColumn<quint64>("refused");
    QTest::addColumn<QString>("shown");

    // A count of zero leaves no trace in the text; others are added in brackets, dropped before
    // refused.
    QTest::newRow("none") << quint64(0) << quint64(0) << QStringLiteral("MQTT: connected");
    QTest::newRow("queue full") << quint64(3) << quint64(0) << QStringLiteral("MQTT: connected (dropped: 3)");
    QTest::newRow("refused") << quint64(0) << quint64(2) << QStringLiteral("MQTT: connected (refused: 2)");
    QTest::newRow("both") << quint64(3) << quint64(2) << QStringLiteral("MQTT: connected (dropped: 3) (refused: 2)");
}

void TestOvdStatusBar::showsThePublishersCounts()
{
    QFETCH(quint64, dropped);
    QFETCH(quint64, refused);
    QFETCH(QString, shown);

    // The status is filled in by hand, which gives exact counts: 3 dropped and 2 refused must read
    // "MQTT: connected (dropped: 3) (refused: 2)".
    MqttStatus status;
    status.state = MqttStatus::Connected;
    status.text = QStringLiteral("MQTT: connected");
    status.dropped = dropped;
    status.refused = refused;
    OvdStatusBar bar;
    bar.showPublisher(status);
    QCOMPARE(bar.publisherLabel->text(), shown);
}

void TestOvdStatusBar::offlineWhenTheWindowCloses_data()
{
    QTest::addColumn<QByteArray>("scannerId");

    QTest::newRow("SC01") << QByteArray("SC01");
    // Not UTF-8: read as Latin-1, a C1 control.
    QTest::newRow("byte 85") << QByteArray("\x85");
}

// Closing the window leaves the retained status "offline", whatever the
// scanners sent before.
void TestOvdStatusBar::offlineWhenTheWindowCloses()
{
    QFETCH(QByteArray, scannerId);

    MosquittoRun broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber messages(broker.port(), QStringLiteral("orvikdemo/#"), QStringLiteral("window-all"));
    QVERIFY(messages.start());
    QVERIFY(writeIni(QStringLiteral("[Mqtt]\nEnabled=true\nHost=127.0.0.1\nPort=%1\n").arg(broker.port())));
    {
        // The inner block destroys the window while broker and subscriber live on, so the messages
        // of its shutdown can still be received.
        OvdMain window(loopbackRun());
        const ListenOutcome &outcome = window.host->listenOutcome();
        QTRY_COMPARE_WITH_TIMEOUT(int(outcome.state()), int(ListenOutcome::Listening), 10000);
        QTcpSocket scanner;
        scanner.connectToHost(QHostAddress::LocalHost, outcome.port());
        QVERIFY2(scanner.waitForConnected(10000), qPrintable(scanner.errorString()));
        // The ID follows its own length in one byte: "SC01" is sent as 04 and four characters, the
        // other row as 01 85.
        scanner.write(frame(QByteArray::fromHex("22 00 81 05 00 00 00 00 C2 00 04 31 32 33 34 01 00 00")
                            + char(scannerId.size()) + scannerId));
        QTRY_COMPARE_WITH_TIMEOUT(messages.messages().size(), 2, 30000); // "online" and the event
        // Closed only after the first two messages have arrived, so what follows them comes from
        // the shutdown.
        window.close();
    }
    const QString status = QStringLiteral("orvikdemo/") + QString::fromUtf8(topicLevel(QSysInfo::machineHostName()))
        + QStringLiteral("/status");
    using Message = QPair<QString, QByteArray>;
    // The stop publishes the list of scanners before "offline".
    QTRY_COMPARE_WITH_TIMEOUT(messages.messages().size(), 4, 30000);
    // The four messages are "online", the event, the list of scanners and "offline", in this
    // order.
    QCOMPARE(messages.messages().first(), (Message{status, "online"}));
    // replace() changes the string it is called on, so it works on a copy and status stays intact
    // for the last comparison.
    QCOMPARE(messages.messages().at(2).first, QString(status).replace(QStringLiteral("/status"), QStringLiteral("/scanners")));
    QCOMPARE(messages.messages().last(), (Message{status, "offline"}));
}

OVD_TEST_WIDGETS_MAIN(TestOvdStatusBar)
#include "tst_ovdstatusbar.moc"
