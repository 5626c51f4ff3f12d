/*
 * Runs whole connections against a listener on loopback and checks what comes of them: the bytes
 * the scanner gets back, the event in the queue and the order of the log lines. A typical test
 * starts the fixture, lets a client send a frame, waits for the server to close and then compares.
 * The log is polled for, because its last line can follow the close. One message catcher spans the
 * run, and cleanup() fails a test that left a message in it.
 */
#include "support/listenerfixture.h"
#include "support/queuelines.h"
#include "support/messagecatcher.h"
#include "server/ovdeventthread.h"
#include "server/ovdlistenthread.h"
#include "server/ovdserver.h"
#ifndef Q_OS_WIN
#include "support/rawpeer.h"
#endif
#include "support/scannerclient.h"
#include "support/scannerframes.h"
#include "support/serverprobes.h"
#include "support/testmain.h"

#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

// Lets EventResult be a data column: addColumn() and QFETCH carry the value as a meta type.
Q_DECLARE_METATYPE(EventResult)

namespace {

// A whole frame of 30 bytes (00 1E): four of header, 24 of payload and two of CRC. The barcode
// field holds five characters, "1 234", while the rows below expect the UID 1234, so decoding
// drops the space.
const char WorkedBarcodeNotification[] =
    "02 00 1E FF 22 00 81 05 00 00 00 00 C2 00 05 31 20 32 33 34 01 00 00 04 53 43 30 31 93 E2";

// Hex dumps are the frame layer's business; here a frame line counts by its direction.
QStringList withoutHex(const QStringList &messages)
{
    // The prefixes are eight characters long with their last space and seven are kept, so "EVT: <<
    // 02 00" becomes "EVT: <<", which is how the expected lists write it. Other lines must match
    // in full.
    QStringList shapes;
    for (const QString &message : messages) {
        if (message.startsWith(QLatin1String("EVT: << ")) || message.startsWith(QLatin1String("EVT: >> ")))
            shapes.append(message.left(7));
        else
            shapes.append(message);
    }
    return shapes;
}

QString startLine(quint16 port)
{
    return QStringLiteral("SRV: Start listening on 127.0.0.1:%1").arg(port);
}

QString connectedLine(quint16 peerPort)
{
    return QStringLiteral("EVT: Connected to peer 127.0.0.1:%1").arg(peerPort);
}

} // namespace

// The tests share nothing but the catcher. Each builds its own queues and tag table, so none
// depends on what an earlier one left.
class TestOvdEventThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void answersNotification_data();
    void answersNotification();
    void endsConnectionWithFailedEvent_data();
    void endsConnectionWithFailedEvent();
    void answersManyScannersAtOnce();
    void keptThreadStartsAfresh();
    void handlesDescriptorItCannotAdopt();

private:
    // Exists from the end of initTestCase() to cleanupTestCase(). In between, cleanup() empties it
    // after each test and each data row, so a stray message fails the row that caused it and not
    // the next one.
    std::unique_ptr<MessageCatcher> catcher;
};

void TestOvdEventThread::initTestCase()
{
    // The frame builder is held against the worked bytes first, because later rows and tests take
    // their frames from it.
    QCOMPARE(eventNotification("SC01", 0xC2, 0x00, "1 234", 0x01),
             QByteArray::fromHex(WorkedBarcodeNotification));
    catcher = std::make_unique<MessageCatcher>();
}

void TestOvdEventThread::cleanupTestCase()
{
    catcher.reset();
}

void TestOvdEventThread::cleanup()
{
    const QStringList messages = catcher->takeMessages();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

void TestOvdEventThread::answersNotification_data()
{
    QTest::addColumn<bool>("logging");
    QTest::addColumn<QByteArray>("notification");
    QTest::addColumn<QString>("tagUid");
    QTest::addColumn<QString>("tagAction");
    QTest::addColumn<QStringList>("expectedFields");
    QTest::addColumn<QByteArray>("expectedCommand"); // payload; empty when none is sent

    const QByteArray barcode = QByteArray::fromHex(WorkedBarcodeNotification);
    const QByteArray epcWithTid = scannerFrame(QByteArray::fromHex(
        "22 00 83 07 00 00 00 00 84 02 04 E2 00 12 34 00 02 00 AA BB 06 00 00 11 22 33 44 55 00 02 53 31"));
    // The payload for "LED-Green,0,10": after 72 01 comes the number of records, 01, then one
    // record of four bytes whose last, 0A, is the 10.
    const QByteArray greenLed = QByteArray::fromHex("72 01 01 21 01 00 0A");
    const QString strasse = QStringLiteral("Stra\u00dfe");

    QTest::newRow("barcode, green LED")
        << true << barcode << "1234" << "Ok_LED-Green,0,10"
        << QStringList{ "SC01", "Barcode", "1234", "Trigger ", "Ok" } << greenLed;
    // Two output parts give the count 02 and two records of four bytes. In the LED's record the 4
    // goes out as 07 and the 20 as 14. The UID is the hex text of E2 00 12 34; the AA BB further
    // on in the payload does not become part of it.
    QTest::newRow("EPC+TID, LED and buzzer")
        << true << epcWithTid << "E2001234" << "Bad Tag_LED-Red,4,20_BUZZ,0,20"
        << QStringList{ "S1", "EPC+TID", "E2001234", "Left Right ", "Bad Tag" }
        << QByteArray::fromHex("72 01 02 22 07 00 14 41 01 00 14");
    // The frame carries 1234 but the row's entry is for 5678, so the built-in default answers with
    // a red LED for 20 (14). The spelling "Unkown Tag" is part of the text that the event must
    // carry.
    QTest::newRow("unknown UID, built-in default")
        << true << barcode << "5678" << "Ok_LED-Green,0,10"
        << QStringList{ "SC01", "Barcode", "1234", "Trigger ", "Unkown Tag" }
        << QByteArray::fromHex("72 01 01 22 01 00 14");
    // A notification without blocks is still a good one: its four fields are empty, and the action
    // comes from the UNKNOWN entry in place of the built-in default.
    QTest::newRow("no blocks, UNKNOWN entry")
        << true << scannerFrame(QByteArray::fromHex("22 00 00 00 00 00 00")) << "UNKNOWN"
        << "Who_VIBR,0,50" << QStringList{ "", "", "", "", "Who" }
        << QByteArray::fromHex("72 01 01 61 01 00 32");
    // "Hello" has no underscore and so no output part. Nothing is sent then, and the event's last
    // field is empty, not "Hello".
    QTest::newRow("action without output part")
        << true << barcode << "1234" << "Hello"
        << QStringList{ "SC01", "Barcode", "1234", "Trigger ", "" } << QByteArray();
    // Scanner text that looks like a QString::arg() marker must come out unchanged. Chained arg()
    // calls over it would put a later value in place of the %1.
    QTest::newRow("%1 in scanner ID and barcode")
        << true << eventNotification("%1%2", 0xC2, 0x00, "%5%3", 0x00) << "%5%3"
        << "Ok_LED-Green,0,10" << QStringList{ "%1%2", "Barcode", "%5%3", "None", "Ok" } << greenLed;
    // The underscore splits an action into its parts and joins the fields of an event line, so one
    // inside a scanner ID or barcode must pass through unsplit.
    QTest::newRow("'_' in scanner ID and barcode")
        << true << eventNotification("Dock_3", 0xC2, 0x00, "AB_CD", 0x01) << "AB_CD"
        << "Ok_LED-Green,0,10" << QStringList{ "Dock_3", "Barcode", "AB_CD", "Trigger ", "Ok" }
        << greenLed;
    // The same tag entry matches both encodings of its UID.
    QTest::newRow("UTF-8 barcode, UTF-8 tag entry")
        << true << eventNotification("Dock_3", 0xC2, 0x00, "Stra\xC3\x9F" "e", 0x00) << strasse
        << "Ok_LED-Green,0,10" << QStringList{ "Dock_3", "Barcode", strasse, "None", "Ok" }
        << greenLed;
    // DF followed by "e" is not valid UTF-8, so these bytes have to be read as Latin-1 to give the
    // same text as C3 9F in the row before. The literal is split before the "e" because the hex
    // escape would otherwise take it as one more digit.
    QTest::newRow("Latin-1 barcode and scanner ID, UTF-8 tag entry")
        << true << eventNotification("Tor_\xE9", 0xC2, 0x00, "Stra\xDF" "e", 0x02) << strasse
        << "Ok_LED-Green,0,10"
        << QStringList{ QStringLiteral("Tor_\u00e9"), "Barcode", strasse, "Left ", "Ok" } << greenLed;
    QTest::newRow("logging off, green LED")
        << false << barcode << "1234" << "Ok_LED-Green,0,10"
        << QStringList{ "SC01", "Barcode", "1234", "Trigger ", "Ok" } << greenLed;
    QTest::newRow("logging off, no output part")
        << false << barcode << "1234" << "Hello"
        << QStringList{ "SC01", "Barcode", "1234", "Trigger ", "" } << QByteArray();
}

// Sends one notification and takes two times from the moment of sending: when the event was first
// seen in the queue and when the first answer byte came. Both must be at least 500 ms, which pins
// the pause the server keeps before it answers.
void TestOvdEventThread::answersNotification()
{
    QFETCH(bool, logging);
    QFETCH(QByteArray, notification);
    QFETCH(QString, tagUid);
    QFETCH(QString, tagAction);
    QFETCH(QStringList, expectedFields);
    QFETCH(QByteArray, expectedCommand);

    ListenerFixture fixture(logging);
    fixture.tags.insert(tagUid, tagAction);
    QVERIFY(fixture.start());

    ScannerClient scanner;
    QVERIFY2(scanner.connectTo(fixture.port()), qPrintable(scanner.errorString()));
    const quint16 scannerPort = scanner.localPort();
    QVERIFY2(scanner.send(notification), qPrintable(scanner.errorString()));

    // Watch the event queue while the answer comes. The command is written to
    // the socket (and logged) before the line is queued; it leaves in the
    // teardown, so the line may be queued before the bytes arrive.
    qint64 lineQueuedBy = -1;
    // Copied at the moment the event is first seen, to show later that the answer had been logged
    // by then.
    QStringList logWhenQueued;
    QElapsedTimer limit;
    limit.start();
    // Ends at the close or after 15 s. A turn gives the socket 2 ms and then looks at the queue,
    // so lineQueuedBy is the time the line was noticed, slightly later than the time it was
    // queued.
    while (!scanner.closedByServer() && limit.elapsed() < 15000) {
        scanner.poll(2);
        if (lineQueuedBy < 0 && fixture.events.count() > 0) {
            lineQueuedBy = scanner.msSinceSent();
            logWhenQueued = withoutHex(fixture.logMessages());
        }
    }
    QVERIFY2(scanner.closedByServer(), "the server did not close the connection");
    // A line queued after the loop's last look still gets a time; left at -1 it would fail the 500
    // ms check below.
    if (lineQueuedBy < 0 && fixture.events.count() > 0)
        lineQueuedBy = scanner.msSinceSent();

    if (expectedCommand.isEmpty()) {
        QCOMPARE(scanner.received().toHex(' '), QByteArray());
    } else {
        QCOMPARE(scanner.received().toHex(' '), scannerFrame(expectedCommand).toHex(' '));
        QVERIFY2(scanner.msToFirstByte() >= 500,
                 qPrintable(QStringLiteral("answer after %1 ms").arg(scanner.msToFirstByte())));
    }
    const QList<ScannerEvent> events = fixture.takenEvents();
    QCOMPARE(events.size(), 1);
    const ScannerEvent &event = events.first();
    QCOMPARE(eventFields(event), expectedFields);
    // What a line on stdout needs beyond the row.
    QCOMPARE(event.received.timeSpec(), Qt::UTC);
    // A minute leaves room for a slow machine, yet catches a local time marked as UTC wherever the
    // two differ.
    QVERIFY2(qAbs(event.received.msecsTo(QDateTime::currentDateTimeUtc())) < 60000,
             qPrintable(event.received.toString(Qt::ISODateWithMs)));
    QCOMPARE(event.peer, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(event.peerPort, scannerPort);
    QCOMPARE(event.answer.toHex(' '),
             expectedCommand.isEmpty() ? QByteArray() : scannerFrame(expectedCommand).toHex(' '));
    QCOMPARE(event.answerSent, !expectedCommand.isEmpty());
    QVERIFY2(lineQueuedBy >= 500, qPrintable(QStringLiteral("queued by %1 ms").arg(lineQueuedBy)));

    // Without logging there must be no line at all, not even the one for the start of the
    // listener, so the comparisons of the log end here.
    if (!logging) {
        QCOMPARE(fixture.logMessages(), QStringList());
        return;
    }
    if (!expectedCommand.isEmpty())
        QVERIFY2(logWhenQueued.contains(QLatin1String("EVT: >>")), qPrintable(logWhenQueued.join('\n')));
    QStringList expectedLog{ startLine(fixture.port()), connectedLine(scannerPort),
                             QStringLiteral("EVT: <<") };
    if (!expectedCommand.isEmpty())
        expectedLog.append(QStringLiteral("EVT: >>"));
    expectedLog.append(QStringLiteral("EVT: Terminated"));
    QTRY_COMPARE_WITH_TIMEOUT(withoutHex(fixture.logMessages()), expectedLog, 5000);
}

// The rows fail at successive stages: no whole frame, a frame refused by its header or CRC, a
// sound frame with a payload that is no event, and a scanner that leaves. Result and detail must
// tell them apart even where the log line is the same.
void TestOvdEventThread::endsConnectionWithFailedEvent_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("scannerLeaves");
    QTest::addColumn<QStringList>("expectedReceiveLog");
    QTest::addColumn<EventResult>("result");
    QTest::addColumn<QString>("detail");

    QTest::newRow("silent scanner")
        << QByteArray() << false << QStringList{ "EVT: Receive timeout" } << EventResult::Timeout
        << "receive timeout after no byte";
    // The header gives the length 9, so the detail can say 3 of 9. In the row before no byte came,
    // so there is no length to name.
    QTest::newRow("header, then silence")
        << QByteArray::fromHex("02 00 09") << false << QStringList{ "EVT: Receive timeout" } << EventResult::Timeout
        << "receive timeout after 3 of 9 bytes";
    // The frame is refused at its first byte, before it would be dumped, so the log has no "EVT:
    // <<" line here.
    QTest::newRow("wrong start byte")
        << QByteArray::fromHex("03 00 09 FF 22 00 00 01 66") << false
        << QStringList{ "EVT: Receive protocol start byte error" } << EventResult::BadFrame << "start byte error";
    // The last byte is 67 where the CRC asks for 66. The frame was received whole, so its dump is
    // logged ahead of the error.
    QTest::newRow("wrong CRC")
        << QByteArray::fromHex("02 00 09 FF 22 00 00 01 67") << false
        << QStringList{ "EVT: <<", "EVT: Receive CRC error" } << EventResult::BadFrame << "CRC error";
    // 23 28 is 9000. The four header bytes are enough to refuse the frame, so this is a BadFrame
    // and not a Timeout, although nothing follows them.
    QTest::newRow("length 9000")
        << QByteArray::fromHex("02 23 28 FF") << false << QStringList{ "EVT: Receive buffer overflow" }
        << EventResult::BadFrame << "receive buffer overflow: length 9000";
    // The frame itself is in order, nine bytes with the right CRC. Its payload, 22 00 01, ends too
    // early for a notification, so the failure comes from decoding and not from receiving.
    QTest::newRow("notification cut short")
        << QByteArray::fromHex("02 00 09 FF 22 00 01 88 77") << false
        << QStringList{ "EVT: <<", "EVT: Received truncated event notification" } << EventResult::Truncated
        << "truncated event notification";
    // Decoding logs two complaints here, but the exchange is one event, and its detail names the
    // first cause, the command 0x72.
    QTest::newRow("output command instead of a notification")
        << QByteArray::fromHex("02 00 0D FF 72 01 01 21 01 00 0A 04 EB") << false
        << QStringList{ "EVT: <<", "EVT: Received wrong command (expected 0x22)",
                        "EVT: Received truncated event notification" }
        << EventResult::BadEvent << "not an event notification: command 0x72";
    // The log says "Receive timeout" for a scanner that left as well. Only the event separates the
    // cases: Truncated and "closed by the peer" here, Timeout for one that stayed silent.
    QTest::newRow("scanner leaves before sending")
        << QByteArray() << true << QStringList{ "EVT: Receive timeout" } << EventResult::Truncated
        << "closed by the peer after no byte";
    QTest::newRow("scanner leaves within the frame")
        << QByteArray::fromHex("02 00 09 FF 22") << true << QStringList{ "EVT: Receive timeout" }
        << EventResult::Truncated << "closed by the peer after 5 of 9 bytes";
}

void TestOvdEventThread::endsConnectionWithFailedEvent()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, scannerLeaves);
    QFETCH(QStringList, expectedReceiveLog);
    QFETCH(EventResult, result);
    QFETCH(QString, detail);

    ListenerFixture fixture;
    QVERIFY(fixture.start());

    ScannerClient scanner;
    QVERIFY2(scanner.connectTo(fixture.port()), qPrintable(scanner.errorString()));
    const quint16 scannerPort = scanner.localPort();
    if (!sent.isEmpty())
        QVERIFY2(scanner.send(sent), qPrintable(scanner.errorString()));
    if (scannerLeaves) {
        // The scanner may leave only after its connection has been logged, so that the leaving
        // meets a thread that is already serving it.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.logMessages().contains(connectedLine(scannerPort)), 10000);
        // A reset could overtake bytes the server has yet to read.
        if (sent.isEmpty())
            scanner.close();
        else
            scanner.finish();
    } else {
        // The receive budget is ten waits of 200 ms.
        QVERIFY2(scanner.waitUntilClosed(15000), "the server did not close the connection");
        QCOMPARE(scanner.received().toHex(' '), QByteArray());
    }

    QStringList expectedLog{ startLine(fixture.port()), connectedLine(scannerPort) };
    expectedLog += expectedReceiveLog;
    expectedLog.append(QStringLiteral("EVT: Terminated"));
    // "EVT: Terminated" is the last line expected. Once it is there the exchange is over, and the
    // events taken below are complete.
    QTRY_COMPARE_WITH_TIMEOUT(withoutHex(fixture.logMessages()), expectedLog, 15000);
    // Whatever went wrong, the exchange is one event that says why.
    const QList<ScannerEvent> events = fixture.takenEvents();
    QCOMPARE(events.size(), 1);
    const ScannerEvent &event = events.first();
    QCOMPARE(event.result, result);
    QCOMPARE(event.detail, detail);
    QCOMPARE(event.exchanges, 1);
    QCOMPARE(event.peerPort, scannerPort);
    QVERIFY(event.received.isValid());
    QVERIFY(event.answer.isEmpty());
    QVERIFY(!event.answerSent);
}

// Each scanner has its own tag, text and number, so that an answer given to the wrong connection
// shows. Scanner 7 sends B7 as S7, must receive a command that ends in 08, and must leave the line
// "S7_Barcode_B7_None_Answer 7".
void TestOvdEventThread::answersManyScannersAtOnce()
{
    constexpr int scannerCount = 40;

    ListenerFixture fixture;
    QStringList expectedLines;
    for (int i = 0; i < scannerCount; ++i) {
        fixture.tags.insert(QStringLiteral("B%1").arg(i),
                            QStringLiteral("Answer %1_LED-Blue,2,%2").arg(i).arg(i + 1));
        expectedLines.append(QStringLiteral("S%1_Barcode_B%1_None_Answer %1").arg(i));
    }
    QVERIFY(fixture.start());

    // Every scanner is connected before any sends: a server that took them
    // one at a time would end a connection before it had them all.
    std::vector<std::unique_ptr<ScannerClient>> scanners;
    for (int i = 0; i < scannerCount; ++i) {
        scanners.push_back(std::make_unique<ScannerClient>());
        QVERIFY2(scanners.back()->connectTo(fixture.port()),
                 qPrintable(scanners.back()->errorString()));
    }
    const QString connected = QStringLiteral("EVT: Connected to peer ");
    QTRY_COMPARE_WITH_TIMEOUT(withoutHex(fixture.logMessages()).filter(connected).size(),
                              scannerCount, 20000);
    for (int i = 0; i < scannerCount; ++i) {
        const QByteArray number = QByteArray::number(i);
        QVERIFY(scanners[i]->send(eventNotification("S" + number, 0xC2, 0x00, "B" + number, 0x00)));
    }
    for (int i = 0; i < scannerCount; ++i) {
        QVERIFY2(scanners[i]->waitUntilClosed(20000), qPrintable(QString::number(i)));
        // "LED-Blue,2,n" becomes the record 23 0B 00 n, in which the 2 goes out as 0B. With n = i
        // + 1 the last byte runs from 1 to 40 and fits into one char.
        const QByteArray command = QByteArray::fromHex("72 01 01 23 0B 00") + char(i + 1);
        QCOMPARE(scanners[i]->received().toHex(' '), scannerFrame(command).toHex(' '));
    }

    // The threads finish in no fixed order, so both lists are sorted before they are compared.
    QStringList lines = fixture.eventLines();
    lines.sort();
    expectedLines.sort();
    QCOMPARE(lines, expectedLines);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.logMessages().count(QStringLiteral("EVT: Terminated")),
                              scannerCount, 10000);
    // All were connected at one moment: no connection ended before the last began.
    const QStringList messages = fixture.logMessages();
    // Compares the place of the last "Connected" line with that of the first "Terminated" line.
    // indexOf() cannot return -1 here, because all the "Terminated" lines were waited for above.
    int lastConnected = -1;
    for (int i = 0; i < messages.size(); ++i) {
        if (messages.at(i).startsWith(connected))
            lastConnected = i;
    }
    QVERIFY2(lastConnected < messages.indexOf(QStringLiteral("EVT: Terminated")),
             qPrintable(messages.join(QLatin1Char('\n'))));
}

// One kept thread serves connection after connection. Whatever one of them
// leaves behind (half a frame, a socket that failed, its log lines) must not
// reach the next.
void TestOvdEventThread::keptThreadStartsAfresh()
{
#ifdef Q_OS_WIN
    QSKIP("The peer that resets its connection is POSIX only; the Linux runs cover this");
#else
    // What the peer does once its bytes are sent and the connection is logged: wait for the server
    // to close, reset at once, or reset after the server has logged the whole frame.
    enum Then { Wait, Reset, ResetAfterFrame };
    struct Visit {
        const char *name;
        QByteArray sent;
        Then then;
        QStringList log; // the lines between "Connected" and "Terminated", by their start
    };
    const QByteArray good = eventNotification("SC01", 0xC2, 0x00, "1234", 0x01);
    QByteArray badCrc = good;
    // Flips the lowest bit of the last CRC byte. Everything before it stays as in the good frame,
    // so nothing but the checksum can be the reason for the refusal.
    badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0x01);
    const Visit goodVisit{ "good", good, Wait, { "EVT: << ", "EVT: >> " } };
    // A good visit stands before and after each disturbed one. It must get its usual answer and
    // log, so anything the visit before left in the thread would show there.
    const QVector<Visit> visits{
        goodVisit,
        { "half a frame, then silence", good.left(13), Wait, { "EVT: Receive timeout" } },
        goodVisit,
        { "half a frame, then a reset", good.left(13), Reset, { "EVT: Receive timeout" } },
        goodVisit,
        { "bad CRC", badCrc, Wait, { "EVT: << ", "EVT: Receive CRC error" } },
        goodVisit,
        { "reset in the pause", good, ResetAfterFrame,
          { "EVT: << ", "EVT: Write error, answer not sent: " } },
        goodVisit,
    };
    const QByteArray answer = scannerFrame(QByteArray::fromHex("72 01 01 21 01 00 0A"));

    ListenerFixture fixture;
    fixture.tags.insert(QStringLiteral("1234"), QStringLiteral("Ok_LED-Green,0,10"));
    QVERIFY(fixture.start());
    const OvdServer *server = fixture.listener()->server();
    // Counted with the listener running and no peer connected yet. A negative count switches the
    // thread check in the loop off.
    const int threadsBefore = processThreadCount();
    // logAt and eventsAt mark how far the growing log and event list have been checked, so that a
    // visit is judged by its own entries alone.
    int logAt = int(fixture.logMessages().size());
    int eventsAt = 0;
    for (const Visit &visit : visits) {
        RawPeer peer;
        QVERIFY2(peer.connectTo(fixture.port()), qPrintable(peer.errorString()));
        const quint16 peerPort = peer.localPort();
        QVERIFY(peer.send(visit.sent));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.logMessages().contains(connectedLine(peerPort)), 10000);
        if (threadsBefore >= 0 && &visit != &visits.constFirst()) {
            // Served by the thread of the connections before, and no other.
            QCOMPARE(processThreadCount(), threadsBefore + 1);
        }
        // The dump of the frame shows that the notification has been read. A reset sent now falls
        // into the pause before the answer, so it is the write that fails and not the receive.
        if (visit.then == ResetAfterFrame) {
            QTRY_COMPARE_WITH_TIMEOUT(fixture.logMessages().mid(logAt).filter(QStringLiteral("EVT: << ")).size(),
                                      1, 10000);
        }
        if (visit.then == Wait) {
            QVERIFY2(peer.waitUntilClosed(20000), visit.name);
            const bool answered = visit.log.contains(QStringLiteral("EVT: >> "));
            QCOMPARE(peer.received().toHex(' '), answered ? answer.toHex(' ') : QByteArray());
        } else {
            peer.reset();
        }
        // One idle thread means that this visit is over and its thread is waiting again. The slice
        // of the log taken next is complete only then, and the next visit relies on finding that
        // thread free.
        QTRY_COMPARE_WITH_TIMEOUT(server->idleThreadCount(), 1, 20000);

        const QStringList log = fixture.logMessages().mid(logAt);
        logAt += log.size();
        // The two extra lines are "Connected" at the start and "Terminated" at the end. Visit::log
        // holds what lies between them.
        QVERIFY2(log.size() == visit.log.size() + 2, qPrintable(log.join('\n')));
        QCOMPARE(log.first(), connectedLine(peerPort));
        for (int i = 0; i < visit.log.size(); ++i)
            QVERIFY2(log.at(i + 1).startsWith(visit.log.at(i)), qPrintable(log.join('\n')));
        QCOMPARE(log.last(), QStringLiteral("EVT: Terminated"));

        // Failures from the one loopback address come summarised, later.
        QList<ScannerEvent> events = fixture.takenEvents().mid(eventsAt);
        // Moves on by all the events found, before the filter below drops some; counted after it,
        // the dropped ones would shift the start for the next visit.
        eventsAt += events.size();
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [](const ScannerEvent &event) {
                                        // Keeps decoded notifications, answered or not. Other
                                        // failures may turn up during a later visit, so they
                                        // cannot be matched to this one.
                                        return !isGoodResult(event.result) && event.result != EventResult::NotSent;
                                    }),
                     events.end());
        // The visit that resets in the pause logs no "EVT: >> ", yet its notification was decoded.
        // It therefore counts as one event with all its fields, and with answerSent false.
        const bool decoded = visit.log.contains(QStringLiteral("EVT: >> ")) || visit.then == ResetAfterFrame;
        QCOMPARE(events.size(), decoded ? 1 : 0);
        if (decoded) {
            QCOMPARE(eventFields(events.first()), (QStringList{ "SC01", "Barcode", "1234", "Trigger ", "Ok" }));
            QCOMPARE(events.first().peerPort, peerPort);
            QCOMPARE(events.first().answerSent, visit.then != ResetAfterFrame);
        }
    }
#endif
}

void TestOvdEventThread::handlesDescriptorItCannotAdopt()
{
    // The thread ends as for a scanner that sends nothing, without a warning.
    TagActionTable tags;
    EventQueue events;
    StringQueue log;
    // Before the thread: TSan would take its stack slot, reused, for a race.
    ScannerEvent event;
    {
        // -1 is no socket, so there is no peer to name: the log shows an empty address with port 0
        // and the event a null address. The inner block destroys the thread before the log and the
        // events are read, and both queues outlive it.
        OvdEventThread thread(-1, &tags, &events);
        thread.setLogQueue(&log);
        thread.start(QThread::InheritPriority);
        QTRY_VERIFY_WITH_TIMEOUT(thread.isFinished(), 15000);
    }
    const QStringList messages = drainMessages(log);
    QCOMPARE(messages, (QStringList{ QStringLiteral("EVT: Connected to peer :0"),
                                     QStringLiteral("EVT: Receive timeout"),
                                     QStringLiteral("EVT: Terminated") }));
    QVERIFY(events.takeFirst(event));
    // The result is the one for a peer that has gone, not Timeout, although the log line speaks of
    // a timeout.
    QCOMPARE(event.result, EventResult::Truncated);
    QVERIFY(event.peer.isNull());
    QCOMPARE(events.count(), 0);
}

OVD_TEST_GUILESS_MAIN(TestOvdEventThread)
#include "tst_ovdeventthread.moc"
