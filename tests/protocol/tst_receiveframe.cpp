/*
 * Runs the frame functions of an event thread, receiveFrame() and sendFrame(), over a real
 * loopback connection. HarnessThread gets the accepted descriptor and a step, a lambda it runs on
 * its own thread, while the test plays the peer from the other end. The step leaves what it saw in
 * a shared Outcome, which the test reads once done is set or the thread is joined. Both functions
 * return just true or false, so the causes of a failure are told apart by the log lines.
 */
#include "harnessthread.h"
#include "queuelines.h"
#include "loopbackserver.h"
#include "referenceframe.h"
#include "stringqueue.h"
#include "testmain.h"

#include <QtTest>

#include <cstring>
#include <memory>

namespace {

constexpr int ResultTimeoutMs = 20000; // a receive takes at most ten 200 ms waits
constexpr int PieceGapMs = 100;
constexpr char Untouched = 0x5A;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// What a step saw, written on the event thread, read after `done` or after
// the thread was joined.
struct Outcome
{
    // Written last by each step, so whoever reads true here also sees the plain fields below. An
    // atomic cannot be copied, so the struct is shared through a pointer.
    std::atomic<bool> done{false};
    bool result = false;
    int length = 0;
    QByteArray payload;
    bool payloadUntouched = false;
};

} // namespace

class tst_ReceiveFrame : public QObject
{
    Q_OBJECT

private slots:
    void receiveFrame_data();
    void receiveFrame();
    void sendFrame_data();
    void sendFrame();
};

void tst_ReceiveFrame::receiveFrame_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<bool>("preload");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("logging");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("lines");

    // pieces: written by the peer one after another, PieceGapMs apart.
    // preload: the first piece is waiting in full before the receive starts.
    // cancel: the thread is deleted while the receive waits.
    const auto addCase = [](const char *name, const QByteArrayList &pieces, bool preload,
                            bool cancel, bool result, const QByteArray &payload,
                            const QStringList &lines) {
        // The row with logging off cannot show why a receive failed, as the result is a plain
        // bool. It does show that the outcome does not depend on the log.
        QTest::newRow(qPrintable(QStringLiteral("%1 | logging on").arg(QLatin1String(name))))
            << pieces << preload << cancel << true << result << payload << lines;
        QTest::newRow(qPrintable(QStringLiteral("%1 | logging off").arg(QLatin1String(name))))
            << pieces << preload << cancel << false << result << payload << QStringList();
    };

    const QByteArray frame = hex("02 00 09 FF 22 00 00 01 66");
    const QString frameLine = QStringLiteral("EVT: << 02 00 09 FF|22 00 00|01 66 ");
    const QString timeout = QStringLiteral("EVT: Receive timeout");
    const QString overflow = QStringLiteral("EVT: Receive buffer overflow");
    const QString startByte = QStringLiteral("EVT: Receive protocol start byte error");

    addCase("whole frame", { frame }, true, false, true, hex("22 00 00"), { frameLine });
    addCase("pieces 1+2+rest", { hex("02"), hex("00 09"), hex("FF 22 00 00 01 66") }, false, false,
            true, hex("22 00 00"), { frameLine });
    addCase("pieces 3+rest", { hex("02 00 09"), hex("FF 22 00 00 01 66") }, false, false, true,
            hex("22 00 00"), { frameLine });
    addCase("pieces 2+1+rest", { hex("02 00"), hex("09"), hex("FF 22 00 00 01 66") }, false, false,
            true, hex("22 00 00"), { frameLine });
    // Length 6 is the smallest accepted: four bytes, no payload, two bytes of CRC. The receive
    // succeeds and sets the length to 0.
    addCase("empty payload", { hex("02 00 06 FF FF 61") }, true, false, true, QByteArray(),
            { QStringLiteral("EVT: << 02 00 06 FF|FF 61 ") });
    addCase("silent peer", {}, false, false, false, QByteArray(), { timeout });
    addCase("header only, then silence", { hex("02 00 09") }, false, false, false, QByteArray(),
            { timeout });
    // The rest of the frame never comes: only a check right after the third
    // byte can fail with the start byte error instead of the timeout.
    addCase("start byte 03, rest never sent", { hex("03 00 09") }, false, false, false,
            QByteArray(), { startByte });
    addCase("start byte 22 in pieces", { hex("22"), hex("00 09") }, false, false, false,
            QByteArray(), { startByte });

    const QByteArray largest = ReferenceFrame::frame(ReferenceFrame::pattern(8090));
    addCase("length 8096", { largest }, true, false, true, ReferenceFrame::pattern(8090),
            { QStringLiteral("EVT: << ") + ReferenceFrame::hexText(largest) });
    // 1F A1 is 8097, one above the largest length. Had the receive waited for the body, the line
    // would be the timeout.
    addCase("length 8097, body never sent", { hex("02 1F A1 FF") }, false, false, false,
            QByteArray(), { overflow });
    addCase("length FFFF", { hex("02 FF FF FF 00 00") }, false, false, false, QByteArray(),
            { overflow });
    // 9 + 8088 = 8097 waiting bytes are refused although the frame in front is complete and valid.
    // One byte fewer, in the next case, and the frame is accepted with the rest ignored.
    addCase("8097 bytes waiting", { frame + ReferenceFrame::pattern(8097 - 9) }, true, false, false,
            QByteArray(), { overflow });
    addCase("8096 bytes waiting", { frame + ReferenceFrame::pattern(8096 - 9) }, true, false, true,
            hex("22 00 00"), { frameLine });
    addCase("bytes after the frame", { frame + hex("02 00 09 FF AA BB") }, true, false, true,
            hex("22 00 00"), { frameLine });
    // The last byte is 67 where 66 would be right. The received bytes are logged first and the
    // error second, and the order is compared.
    addCase("wrong CRC", { hex("02 00 09 FF 22 00 00 01 67") }, true, false, false, QByteArray(),
            { QStringLiteral("EVT: << 02 00 09 FF|22 00 00|01 67 "),
              QStringLiteral("EVT: Receive CRC error") });
    addCase("fixed byte 00, CRC right", { hex("02 00 09 00 22 00 00 D3 A3") }, true, false, true,
            hex("22 00 00"), { QStringLiteral("EVT: << 02 00 09 00|22 00 00|D3 A3 ") });
    addCase("length 5", { hex("02 00 05 FF FF 61 00 00 00") }, true, false, false, QByteArray(),
            { startByte });
    // Three bytes are all that is sent, so the length must be rejected as soon as it is in,
    // without waiting for a fourth byte.
    addCase("length 0", { hex("02 00 00") }, true, false, false, QByteArray(), { startByte });
    addCase("stop flag while waiting", {}, false, true, false, QByteArray(),
            { QStringLiteral("EVT: Receive response canceled") });
    // The preloaded header moves the cancel into the wait for the rest of the frame.
    addCase("stop flag after the header", { hex("02 00 09") }, true, true, false, QByteArray(),
            { QStringLiteral("EVT: Receive response canceled") });
}

void tst_ReceiveFrame::receiveFrame()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, preload);
    QFETCH(bool, cancel);
    QFETCH(bool, logging);
    QFETCH(bool, result);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, lines);

    LoopbackServer loopback;
    QVERIFY2(loopback.open(), qPrintable(loopback.errorString()));

    if (preload) {
        // Taken out of the local list, so that the loop below sends just the pieces that remain.
        const QByteArray first = pieces.takeFirst();
        QVERIFY(loopback.send(first));
        // Everything must wait at the accepted side before the first read.
        if (loopback.pendingOnAcceptedSide() != -1) {
            // The cases about 8096 and 8097 waiting bytes depend on this: if the receive began
            // with part of them, the total would not be there to be judged.
            QTRY_VERIFY_WITH_TIMEOUT(loopback.pendingOnAcceptedSide() >= first.size(), 10000);
        }
    }

    StringQueue logQueue;
    // Owned by the test and by the step together. In a cancel case the thread and its step are
    // destroyed before the results are read, and the test's own pointer keeps them alive.
    auto outcome = std::make_shared<Outcome>();
    auto thread = std::make_unique<HarnessThread>(
        loopback.takeDescriptor(), logging ? &logQueue : nullptr, [outcome](HarnessThread &self) {
        std::unique_ptr<char[]> out(new char[Frame::MaxPayload]);
        std::memset(out.get(), Untouched, Frame::MaxPayload);
        int length = -1;
        outcome->result = self.receiveFrame(out.get(), &length);
        outcome->length = length;
        // A failed receive must leave the caller's buffer and length alone. The -1 and the fill
        // value set above are what makes a write visible.
        outcome->payloadUntouched = length == -1
            && QByteArray(out.get(), Frame::MaxPayload).count(Untouched) == Frame::MaxPayload;
        if (outcome->result && length >= 0 && length <= Frame::MaxPayload)
            outcome->payload = QByteArray(out.get(), length);
        outcome->done.store(true);
    });
    thread->start();

    if (cancel) {
        QTRY_VERIFY_WITH_TIMEOUT(thread->stepStarted(), 10000);
        QTest::qWait(300); // into the waits for data
        thread.reset(); // sets the stop flag and joins
        // The thread has been joined, so the step must have run to its end. This also makes it
        // right to read the outcome without waiting for done.
        QVERIFY(outcome->done.load());
    } else {
        for (const QByteArray &piece : qAsConst(pieces)) {
            QTest::qWait(PieceGapMs);
            QVERIFY(loopback.send(piece));
        }
        // Waits by running the event loop, with a limit, so a receive that hangs fails the test
        // instead of blocking it.
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done.load(), ResultTimeoutMs);
        QVERIFY(thread->wait(ResultTimeoutMs));
    }

    QCOMPARE(outcome->result, result);
    if (result) {
        QCOMPARE(outcome->length, payload.size());
        QCOMPARE(outcome->payload, payload);
    } else {
        QVERIFY2(outcome->payloadUntouched, "a failed receive wrote the caller's outputs");
    }
    QCOMPARE(drainMessages(logQueue), lines);
}

void tst_ReceiveFrame::sendFrame_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("logging");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("empty payload") << QByteArray() << true << true << hex("02 00 06 FF FF 61")
                                   << QStringList { "EVT: >> 02 00 06 FF|FF 61 " };
    QTest::newRow("22 00 00") << hex("22 00 00") << true << true
                              << hex("02 00 09 FF 22 00 00 01 66")
                              << QStringList { "EVT: >> 02 00 09 FF|22 00 00|01 66 " };
    QTest::newRow("22 00 00, logging off") << hex("22 00 00") << false << true
                                           << hex("02 00 09 FF 22 00 00 01 66") << QStringList();

    const QByteArray largest = ReferenceFrame::frame(ReferenceFrame::pattern(8090));
    QTest::newRow("8090 bytes") << ReferenceFrame::pattern(8090) << true << true << largest
                                << QStringList { QStringLiteral("EVT: >> ") + ReferenceFrame::hexText(largest) };
    // 8091 is one more than the largest payload. The client must see the connection close without
    // having received a single byte.
    QTest::newRow("8091 bytes") << ReferenceFrame::pattern(8091) << true << false << QByteArray()
                                << QStringList { "EVT: Send buffer overflow" };
    QTest::newRow("8091 bytes, logging off") << ReferenceFrame::pattern(8091) << false << false
                                             << QByteArray() << QStringList();
}

// The thread closes the connection after the step, so everything the client
// has read once it sees the close is everything that was sent.
void tst_ReceiveFrame::sendFrame()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, logging);
    QFETCH(bool, result);
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, lines);

    LoopbackServer loopback;
    QVERIFY2(loopback.open(), qPrintable(loopback.errorString()));

    StringQueue logQueue;
    auto outcome = std::make_shared<Outcome>();
    // The step holds its own copy of the payload and a share of the outcome, so neither depends on
    // how long the test function's variables live.
    HarnessThread thread(loopback.takeDescriptor(), logging ? &logQueue : nullptr,
                         [outcome, payload](HarnessThread &self) {
        outcome->result = self.sendFrame(payload.constData(), payload.size());
        outcome->done.store(true);
    });
    thread.start();

    QTcpSocket &client = loopback.client();
    // The test thread's event loop has to run for the client to take in data and notice the close,
    // which this polling provides. The bytes read before the close stay in the socket's buffer for
    // readAll() below.
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, ResultTimeoutMs);
    QVERIFY(thread.wait(ResultTimeoutMs));

    // Tells a step that never finished from one that returned false, since result starts out as
    // false.
    QVERIFY(outcome->done.load());
    QCOMPARE(outcome->result, result);
    QCOMPARE(client.readAll(), frame);
    QCOMPARE(drainMessages(logQueue), lines);
}

OVD_TEST_GUILESS_MAIN(tst_ReceiveFrame)
#include "tst_receiveframe.moc"
