/*
 * Runs single steps of an event thread without the listener: receiving a frame, decoding a
 * notification, sending an output command. A LoopbackServer supplies the connection, a
 * HarnessThread takes one end of it and runs the test's lambda, and the lambda leaves what it saw
 * in a shared Outcome. The test acts as the scanner at the other end, and joins the thread before
 * it compares the Outcome and the log lines.
 */
#include "protocol/eventnotification.h"
#include "protocol/frame.h"
#include "harnessthread.h"
#include "support/loopbackserver.h"
#include "support/queuelines.h"
#include "support/referenceframe.h"
#include "stores/stringqueue.h"
#include "support/outputrecords.h"
#include "support/testmain.h"

#include <QtTest>

#include <cstring>
#include <memory>

namespace {

constexpr int ResultTimeoutMs = 20000; // a receive takes at most ten 200 ms waits
// Fills the caller's buffer before a receive, so that a write by a receive that fails can be seen.
constexpr char Untouched = 0x5A;

const QString Truncated = QStringLiteral("EVT: Received truncated event notification");

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// What a step saw, written on the event thread, read after `done` or after
// the thread was joined.
struct Outcome
{
    // Set last by each step. A reader that sees it true also sees the plain fields written before
    // it.
    std::atomic<bool> done{false};
    bool result = false;
    QByteArray payload;
    bool payloadUntouched = false;
    QStringList outputs;
};

} // namespace

// The steps of an event thread, one at a time on a loopback connection: each
// hands the thread's socket, stop flag and log queue to the protocol code.
class TestOvdEventThreadSteps : public QObject
{
    Q_OBJECT

private slots:
    void receiveFrame_data();
    void receiveFrame();
    void decodeEvent_data();
    void decodeEvent();
    void sendOutputs_data();
    void sendOutputs();
};

void TestOvdEventThreadSteps::receiveFrame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("logging");
    QTest::addColumn<bool>("cancel"); // the thread is deleted while the receive waits
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("lines");

    const QByteArray frame = hex("02 00 09 FF 22 00 00 01 66");

    QTest::newRow("whole frame") << frame << true << false << true << hex("22 00 00")
                                 << QStringList { "EVT: << 02 00 09 FF|22 00 00|01 66 " };
    // The thread gets no log queue at all here. Result and payload must be the same as with one.
    QTest::newRow("whole frame, logging off") << frame << false << false << true << hex("22 00 00")
                                              << QStringList();
    QTest::newRow("wrong CRC") << hex("02 00 09 FF 22 00 00 01 67") << true << false << false
                               << QByteArray()
                               << QStringList { "EVT: << 02 00 09 FF|22 00 00|01 67 ",
                                                "EVT: Receive CRC error" };
    // Nothing is sent, so the receive is still waiting when the thread is deleted. It must end as
    // canceled and not as a timeout.
    QTest::newRow("thread deleted while waiting") << QByteArray() << true << true << false
                                                  << QByteArray()
                                                  << QStringList { "EVT: Receive response canceled" };
}

void TestOvdEventThreadSteps::receiveFrame()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, logging);
    QFETCH(bool, cancel);
    QFETCH(bool, result);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, lines);

    LoopbackServer loopback;
    QVERIFY2(loopback.open(), qPrintable(loopback.errorString()));
    if (!bytes.isEmpty())
        QVERIFY(loopback.send(bytes));

    // Declared before the thread, which writes to it and so has to be destroyed first.
    StringQueue logQueue;
    // The lambda holds its own share, so the Outcome lives until both the test and the thread have
    // let go of it.
    auto outcome = std::make_shared<Outcome>();
    auto thread = std::make_unique<HarnessThread>(
        loopback.takeDescriptor(), logging ? &logQueue : nullptr, [outcome](HarnessThread &self) {
        std::unique_ptr<char[]> out(new char[Frame::MaxPayload]);
        std::memset(out.get(), Untouched, Frame::MaxPayload);
        int length = -1;
        outcome->result = self.receiveFrame(out.get(), &length);
        // Both outputs count: the length must still be -1, which no receive can mean as a length,
        // and all MaxPayload bytes must still be 0x5A.
        outcome->payloadUntouched = length == -1
            && QByteArray(out.get(), Frame::MaxPayload).count(Untouched) == Frame::MaxPayload;
        // The length is checked before it is used, so that a wrong one does not read past the
        // buffer. The payload then stays empty and the comparison below fails.
        if (outcome->result && length >= 0 && length <= Frame::MaxPayload)
            outcome->payload = QByteArray(out.get(), length);
        outcome->done.store(true);
    });
    thread->start();

    if (cancel) {
        QTRY_VERIFY_WITH_TIMEOUT(thread->stepStarted(), 10000);
        // stepStarted() says no more than that the lambda is running; the extra time lets the
        // receive get as far as waiting for data.
        QTest::qWait(300); // into the waits for data
        thread.reset(); // sets the stop flag and joins
        // The thread has been joined, so the step must have finished by now and there is nothing
        // to poll for.
        QVERIFY(outcome->done.load());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done.load(), ResultTimeoutMs);
        QVERIFY(thread->wait(ResultTimeoutMs));
    }

    QCOMPARE(outcome->result, result);
    if (result)
        QCOMPARE(outcome->payload, payload);
    else
        QVERIFY2(outcome->payloadUntouched, "a failed receive wrote the caller's outputs");
    QCOMPARE(drainMessages(logQueue), lines);
}

void TestOvdEventThreadSteps::decodeEvent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<QStringList>("lines");

    // The texts the lambda puts in before the call. A step that fails must leave all four as they
    // were, whether receiving or decoding was the cause.
    const QStringList untouched { "old id", "old type", "old uid", "old buttons" };

    QTest::newRow("barcode frame")
        << hex("02 00 1E FF 22 00 81 05 00 00 00 00 C2 00 05 31 20 32 33 34 01 00 00 04 53 43 30 31 93 E2")
        << true << QStringList { "SC01", "Barcode", "1234", "Trigger " }
        << QStringList { "EVT: << 02 00 1E FF|22 00 81 05 00 00 00 00 C2 00 05 31 20 32 33 34 01 00 00 04 53 43 30 31|93 E2 " };
    // Seven bytes of a frame that claims 30 (00 1E). The wrong first byte is enough to refuse it,
    // so the missing rest brings no timeout.
    QTest::newRow("receive fails: start byte")
        << hex("03 00 1E FF 22 00 81") << false << untouched
        << QStringList { "EVT: Receive protocol start byte error" };
    QTest::newRow("receive fails: CRC")
        << hex("02 00 1E FF 22 00 81 05 00 00 00 00 C2 00 05 31 20 32 33 34 01 00 00 04 53 43 30 31 93 E3")
        << false << untouched
        << QStringList { "EVT: << 02 00 1E FF|22 00 81 05 00 00 00 00 C2 00 05 31 20 32 33 34 01 00 00 04 53 43 30 31|93 E3 ",
                         "EVT: Receive CRC error" };
    // Eight bytes with a right CRC, which leaves a payload of two, 22 00. Receiving succeeds and
    // logs the dump, and decoding then finds the notification too short.
    QTest::newRow("sound frame, truncated notification")
        << hex("02 00 08 FF 22 00 8E 33") << false << untouched
        << QStringList { "EVT: << 02 00 08 FF|22 00|8E 33 ", Truncated };
}

void TestOvdEventThreadSteps::decodeEvent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, result);
    QFETCH(QStringList, outputs);
    QFETCH(QStringList, lines);

    LoopbackServer loopback;
    QVERIFY2(loopback.open(), qPrintable(loopback.errorString()));
    QVERIFY(loopback.send(bytes));

    auto outcome = std::make_shared<Outcome>();
    StringQueue logQueue;
    HarnessThread thread(loopback.takeDescriptor(), &logQueue, [outcome](HarnessThread &self) {
        EventNotification event { QStringLiteral("old id"), QStringLiteral("old type"),
                                  QStringLiteral("old uid"), QStringLiteral("old buttons") };
        outcome->result = self.decodeEvent(event.scannerId, event.uidType, event.uid, event.buttons);
        outcome->outputs = QStringList { event.scannerId, event.uidType, event.uid, event.buttons };
        outcome->done.store(true);
    });
    thread.start();

    QTRY_VERIFY_WITH_TIMEOUT(outcome->done.load(), ResultTimeoutMs);
    QVERIFY(thread.wait(ResultTimeoutMs));
    QCOMPARE(outcome->result, result);
    QCOMPARE(outcome->outputs, outputs);
    QCOMPARE(drainMessages(logQueue), lines);
}

void TestOvdEventThreadSteps::sendOutputs_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("Ok_LED-Green,0,10") << "Ok_LED-Green,0,10"
        << hex("02 00 0D FF 72 01 01 21 01 00 0A 04 EB")
        << QStringList { "EVT: >> 02 00 0D FF|72 01 01 21 01 00 0A|04 EB " };
    QTest::newRow("Unkown Tag_LED-Red,0,20") << "Unkown Tag_LED-Red,0,20"
        << hex("02 00 0D FF 72 01 01 22 01 00 14 36 37")
        << QStringList { "EVT: >> 02 00 0D FF|72 01 01 22 01 00 14|36 37 " };

    // 3 + 4 * 63 = 255 payload bytes, a frame of 261 (01 05).
    QByteArray largest = hex("02 01 05 FF") + first63Records();
    // Taken over header and payload together and appended low byte first. It comes from
    // ReferenceFrame, so the expected bytes do not lean on the Frame code that the step uses.
    const quint16 crc = ReferenceFrame::crc(largest);
    largest += char(crc & 0xFF);
    largest += char(crc >> 8);
    QTest::newRow("64 parts") << manyRecords(64) << largest
                              << QStringList { QStringLiteral("EVT: >> ") + ReferenceFrame::hexText(largest) };
    // The same frame as for 64 parts: whatever follows the 63rd part is left out, and sending
    // still succeeds.
    QTest::newRow("100 parts") << manyRecords(100) << largest
                               << QStringList { QStringLiteral("EVT: >> ") + ReferenceFrame::hexText(largest) };
}

// The output command as the scanner receives it, read up to the close.
void TestOvdEventThreadSteps::sendOutputs()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, lines);

    QString text;
    QVector<OutAction> outActions;
    // Parsed here and copied into the lambda, so the thread has its own list. The text part of the
    // action plays no role in this test.
    OvdEventThread::parseAction(action, text, outActions);

    LoopbackServer loopback;
    QVERIFY2(loopback.open(), qPrintable(loopback.errorString()));

    auto outcome = std::make_shared<Outcome>();
    StringQueue logQueue;
    HarnessThread thread(loopback.takeDescriptor(), &logQueue, [outcome, outActions](HarnessThread &self) {
        outcome->result = self.sendOutputs(outActions);
        outcome->done.store(true);
    });
    thread.start();

    QTcpSocket &client = loopback.client();
    // The client becomes unconnected when the thread's end closes. What arrived before that stays
    // readable, so readAll() below returns the complete command.
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, ResultTimeoutMs);
    QVERIFY(thread.wait(ResultTimeoutMs));
    QVERIFY(outcome->done.load());
    QVERIFY(outcome->result);

    const QByteArray received = client.readAll();
    QCOMPARE(received.size(), frame.size());
    QCOMPARE(received, frame);

    QCOMPARE(drainMessages(logQueue), lines);
}

OVD_TEST_GUILESS_MAIN(TestOvdEventThreadSteps)
#include "tst_ovdeventthreadsteps.moc"
