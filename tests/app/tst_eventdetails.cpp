/*
 * Drives the details pane for a single scanner event in three ways. A barcode notification sent
 * over loopback TCP goes through the window's own server and ends as a table row, and selecting
 * that row has to fill the pane. Hand-made events go straight into a pane without a window, to
 * check the wording of unusual exchanges. The last test builds two windows in turn, and the ini
 * file carries the pane's visibility from one to the other. That file is shared state, so init()
 * removes it and a test writes its keys before it builds a window.
 */
#include "appfixture.h"
#include "app/eventdetails.h"
#include "app/ovdmain.h"
#include "host/ovdhost.h"
#include "app/programlook.h"
#include "stores/scannerevent.h"
#include "support/testmain.h"

#include <QAction>
#include <QLabel>
#include <QTableWidget>
#include <QTcpSocket>
#include <QToolButton>

using namespace AppFixture;

class TestEventDetails : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void selectedRowShowsPeerAndAnswer();
    void answerTexts_data();
    void answerTexts();
    void hiddenPaneStaysHiddenNextTime();
};

void TestEventDetails::initTestCase()
{
    applyProgramLook();
}

void TestEventDetails::init()
{
    removeConfig();
}

void TestEventDetails::selectedRowShowsPeerAndAnswer()
{
    // The action must be on file before the window is built. Its output is traced to the end: the
    // 10 is the 0A that closes the expected answer, and the pane words it as 1.0 s.
    QVERIFY(writeIni(QStringLiteral("[Tags]\n1\\UID=123456\n1\\Action=\"Ok_LED-Green,0,10\"\n")));
    OvdMain window(loopbackRun());
    const ListenOutcome &outcome = window.host->listenOutcome();
    // Listening comes up some time after construction, so the port is read only once this state is
    // reached.
    QTRY_COMPARE_WITH_TIMEOUT(int(outcome.state()), int(ListenOutcome::Listening), 10000);

    QTcpSocket scanner;
    scanner.connectToHost(QHostAddress::LocalHost, outcome.port());
    QVERIFY2(scanner.waitForConnected(10000), qPrintable(scanner.errorString()));
    // Kept while connected, because a QTcpSocket resets its local port when the connection closes.
    const quint16 scannerPort = scanner.localPort();
    scanner.write(barcodeNotification());
    const QByteArray expected = frame(QByteArray::fromHex("72 01 01 21 01 00 0A"));
    QByteArray answer;
    // TCP may deliver the answer in pieces. A timeout or a closed connection ends the loop too,
    // and the comparison then fails on a short answer instead of hanging.
    while (answer.size() < expected.size() && scanner.waitForReadyRead(10000))
        answer += scanner.readAll();
    QCOMPARE(answer, expected);

    // The row can appear later than the answer, so this wait runs the event loop until it does.
    QTRY_COMPARE_WITH_TIMEOUT(window.eventTable->rowCount(), 1, 10000);
    const EventDetails *pane = window.detailsPane;
    // A new row alone must not fill the pane; only the selection does.
    QCOMPARE(pane->peer->text(), QString());
    window.eventTable->selectRow(0);
    QCOMPARE(pane->peer->text(), QStringLiteral("127.0.0.1:%1").arg(scannerPort));
    QCOMPARE(pane->uid->text(), QStringLiteral("123456"));
    QCOMPARE(pane->action->text(), QStringLiteral("Ok"));
    QCOMPARE(pane->result->text(), QStringLiteral("Answered"));
    QCOMPARE(pane->answer->text(), QString::fromLatin1(expected.toHex(' ').toUpper()));
    QCOMPARE(pane->answerWords->text(), QStringLiteral("LED-Green permanent 1.0 s"));
    // The time of arrival isn't known beforehand, so only its form is checked, down to the
    // milliseconds.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                 .match(pane->received->text())
                 .hasMatch(),
             qPrintable(pane->received->text()));

    QTest::mouseClick(window.clearButton, Qt::LeftButton);
    QCOMPARE(pane->peer->text(), QString());
}

void TestEventDetails::answerTexts_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("exchanges");
    QTest::addColumn<QString>("peerText");
    QTest::addColumn<QString>("answerText");
    QTest::addColumn<QString>("resultText");

    const QByteArray frameBytes = frame(QByteArray::fromHex("72 01 01 41 0F 00 05"));
    const QString hex = QString::fromLatin1(frameBytes.toHex(' ').toUpper());
    // An IPv4 address mapped into IPv6 must be shown in its plain IPv4 form.
    QTest::newRow("not sent") << "::ffff:10.0.0.7" << frameBytes << false << int(EventResult::NotSent) << ""
                              << 1 << "10.0.0.7:4000"
                              << "not sent: the connection failed before the answer was written (" + hex + ")"
                              << "Answer not sent";
    // An IPv6 address is put in brackets, which keeps its colons apart from the one before the
    // port.
    QTest::newRow("no outputs") << "fe80::1" << QByteArray() << false << int(EventResult::NoOutput) << "" << 1
                                << "[fe80::1]:4000"
                                << "none: the action has no outputs" << "No output: the action has none";
    // Twelve exchanges summed in one event add ×12 to the result; the rows with one exchange get
    // no count.
    QTest::newRow("bad frames, summed") << "10.0.0.9" << QByteArray() << false << int(EventResult::BadFrame)
                                        << "CRC error" << 12 << "10.0.0.9:4000" << "none: the exchange failed"
                                        << "Bad frame: CRC error \u00d712";
    QTest::newRow("timeout without detail") << "10.0.0.9" << QByteArray() << false << int(EventResult::Timeout)
                                            << "" << 1 << "10.0.0.9:4000" << "none: the exchange failed"
                                            << "No whole frame in time";
}

void TestEventDetails::answerTexts()
{
    QFETCH(QString, peer);
    QFETCH(QByteArray, answer);
    QFETCH(bool, sent);
    QFETCH(int, result);
    QFETCH(QString, detail);
    QFETCH(int, exchanges);
    QFETCH(QString, peerText);
    QFETCH(QString, answerText);
    QFETCH(QString, resultText);

    ScannerEvent event;
    event.received = QDateTime::currentDateTimeUtc();
    event.peer = QHostAddress(peer);
    event.peerPort = 4000;
    event.answer = answer;
    event.answerSent = sent;
    event.result = EventResult(result);
    event.detail = detail;
    event.exchanges = exchanges;
    EventDetails pane;
    pane.display(event);
    QCOMPARE(pane.peer->text(), peerText);
    QCOMPARE(pane.answer->text(), answerText);
    QCOMPARE(pane.result->text(), resultText);
}

void TestEventDetails::hiddenPaneStaysHiddenNextTime()
{
    QVERIFY(writeIni(generalSection(0)));
    {
        // The inner block destroys the first window before the file is read, so the check sees
        // what it left behind.
        OvdMain window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.detailsPane->isVisible());
        window.detailsAction->trigger();
        QVERIFY(!window.detailsPane->isVisible());
    }
    // The line breaks on both sides make sure that the key stands on a line of its own.
    QVERIFY(readFile(iniPath()).contains("\nEventDetails.Visible=false\n"));
    OvdMain again;
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QVERIFY(!again.detailsPane->isVisible());
    QVERIFY(!again.detailsAction->isChecked());
}

OVD_TEST_WIDGETS_MAIN(TestEventDetails)
#include "tst_eventdetails.moc"
