/*
 * Tests how FrameReceiver collects one frame from a device, which result it returns, what it logs
 * and whether a failure leaves the caller's outputs alone. Every receive goes through
 * receiveOnce(), which marks the outputs beforehand and inspects them afterwards. onSocket() runs
 * it on a real loopback connection in a thread of its own, waitBudget() on a simulated device and
 * clock where each wait can be counted exactly, and onBuffer() on a QBuffer. A shared atomic flag
 * cancels a receive from outside.
 */
#include "protocol/framereceiver.h"
#include "support/loopbackserver.h"
#include "support/queuelines.h"
#include "support/referenceframe.h"
#include "stores/stringqueue.h"
#include "support/testmain.h"

#include <QtTest>

#include <cstring>
#include <memory>

// Lets the enum be used as a test data column. It has to stand at global scope and before the
// first addColumn or QFETCH that names the type.
Q_DECLARE_METATYPE(FrameReceiver::Result)

namespace {

constexpr int ResultTimeoutMs = 20000; // a receive takes about 2 s at most
constexpr int PieceGapMs = 100;
// Fills the output buffer before a receive. A failed receive must leave each byte at this value,
// which receiveOnce() establishes by counting.
constexpr char Untouched = 0x5A;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// What one receive returned and wrote to its outputs.
struct Outcome
{
    FrameReceiver::Result result = FrameReceiver::Received;
    int length = 0;
    QByteArray payload;
    bool payloadUntouched = false;
};

// Runs one receive with marked outputs and returns the result with copies of what was written, so
// the caller needs no buffer of its own. A null log means logging off.
Outcome receiveOnce(FrameReceiver &receiver, QIODevice &device, StringQueue *log)
{
    std::unique_ptr<char[]> out(new char[Frame::MaxPayload]);
    std::memset(out.get(), Untouched, Frame::MaxPayload);
    int length = -1;
    Outcome outcome;
    outcome.result = receiver.receive(device, out.get(), &length, log);
    outcome.length = length;
    // Both parts are needed: a failed receive may neither set the length nor change a single byte
    // of the payload buffer.
    outcome.payloadUntouched = length == -1
        && QByteArray(out.get(), Frame::MaxPayload).count(Untouched) == Frame::MaxPayload;
    // The length is checked before it is used to copy, so a wrong one cannot read outside the
    // buffer. It remains in outcome.length, where onSocket() compares it.
    if (outcome.result == FrameReceiver::Received && length >= 0 && length <= Frame::MaxPayload)
        outcome.payload = QByteArray(out.get(), length);
    return outcome;
}

// Receives one frame on a socket it adopts from the accepted descriptor, as
// an event thread does. Deleting it sets the stop flag and joins it.
class ReceivingThread : public QThread
{
public:
    ReceivingThread(qintptr socketDescriptor, StringQueue *log)
        : descriptor(socketDescriptor), log(log)
    {
    }

    // A failing QVERIFY leaves the test function early, so the thread may still be receiving here.
    // It must end before the members it uses go away, and a QThread must not be destroyed while
    // running.
    ~ReceivingThread() override
    {
        stop.store(true);
        wait();
    }

    std::atomic<bool> stop{false};
    // Set just before the receive begins, so a test that wants to cancel knows that the thread is
    // up.
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    Outcome outcome; // read once `done` is set

protected:
    void run() override
    {
        // The socket is created inside run() so that it belongs to the thread that waits on it.
        QTcpSocket socket;
        socket.setSocketDescriptor(descriptor);
        FrameReceiver receiver(stop);
        started.store(true);
        outcome = receiveOnce(receiver, socket, log);
        // Stored after the outcome is complete; a reader that sees it set therefore also sees the
        // finished outcome.
        done.store(true);
    }

private:
    const qintptr descriptor;
    StringQueue *const log;
};

// Bytes that arrive at given moments on a clock of its own, which each wait
// moves on as time passes for a socket: to the arrival that ends the wait, or
// by the whole wait when nothing comes. Once closed, a wait gives up at once.
class TimelineDevice : public QIODevice
{
public:
    TimelineDevice(const QList<int> &arrivalMs, const QByteArrayList &pieces, int closedAtMs,
                   std::atomic<bool> &stop, int stopAtMs)
        : arrivalMs(arrivalMs), pieces(pieces), closedAtMs(closedAtMs), stop(stop),
          stopAtMs(stopAtMs)
    {
        // Reads fail on a device that is not open. Unbuffered mode makes them take their bytes
        // straight from readData().
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // Simulated time in ms. waitForReadyRead() moves it on, and waitBudget() also hands it to the
    // receiver as its clock, so both agree on how much time has passed.
    qint64 now = 0;
    QVector<int> waits; // the time each wait was given, in ms

    bool isSequential() const override { return true; }
    // The base class may hold bytes of its own, which the contract of QIODevice requires to be
    // added.
    qint64 bytesAvailable() const override { return pending.size() + QIODevice::bytesAvailable(); }

    bool waitForReadyRead(int msecs) override
    {
        waits.append(msecs);
        // The wait ends at its limit or at the closing time, whichever is first. Once the closing
        // time has passed, qMax keeps the end at the present, so the clock never runs backwards:
        // at 100 with closing at 0 the end stays 100.
        qint64 end = now + msecs;
        if (closedAtMs >= 0)
            end = qMin(end, qMax<qint64>(now, closedAtMs));
        // An arrival exactly at the end still counts. One whose time has already passed is
        // delivered without moving the clock, and each wait brings at most one piece.
        const bool arrives = next < arrivalMs.size() && arrivalMs.at(next) <= end;
        now = arrives ? qMax<qint64>(now, arrivalMs.at(next)) : end;
        // The flag is set before the bytes are added and the wait returns, so the receiver finds
        // both the stop request and the new data.
        if (stopAtMs >= 0 && now >= stopAtMs)
            stop.store(true);
        if (arrives)
            pending += pieces.at(next++);
        return arrives;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Hands out what has arrived and removes it. With nothing pending it returns 0, which for
        // a sequential device means no data at present rather than an error.
        const int count = int(qMin<qint64>(maxSize, pending.size()));
        std::memcpy(data, pending.constData(), std::size_t(count));
        pending.remove(0, count);
        return count;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QList<int> arrivalMs;
    const QByteArrayList pieces;
    const int closedAtMs;
    std::atomic<bool> &stop;
    const int stopAtMs;
    int next = 0;
    QByteArray pending;
};

} // namespace

class TestFrameReceiver : public QObject
{
    Q_OBJECT

private slots:
    void onSocket_data();
    void onSocket();
    void waitBudget_data();
    void waitBudget();
    void onBuffer_data();
    void onBuffer();
};

void TestFrameReceiver::onSocket_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<bool>("preload");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("logging");
    QTest::addColumn<FrameReceiver::Result>("result");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("lines");

    // pieces: written by the peer one after another, PieceGapMs apart.
    // preload: the first piece is waiting in full before the receive starts.
    // cancel: the stop flag is set while the receive waits.
    const auto addCase = [](const char *name, const QByteArrayList &pieces, bool preload,
                            bool cancel, FrameReceiver::Result result, const QByteArray &payload,
                            const QStringList &lines) {
        // Each case becomes two rows. Without logging the result and payload must be the same, and
        // no line may appear.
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
    const QString canceled = QStringLiteral("EVT: Receive response canceled");

    addCase("whole frame", { frame }, true, false, FrameReceiver::Received, hex("22 00 00"),
            { frameLine });
    // The three piece cases split the header at different places, so its three bytes have to be
    // gathered across several reads.
    addCase("pieces 1+2+rest", { hex("02"), hex("00 09"), hex("FF 22 00 00 01 66") }, false, false,
            FrameReceiver::Received, hex("22 00 00"), { frameLine });
    addCase("pieces 3+rest", { hex("02 00 09"), hex("FF 22 00 00 01 66") }, false, false,
            FrameReceiver::Received, hex("22 00 00"), { frameLine });
    addCase("pieces 2+1+rest", { hex("02 00"), hex("09"), hex("FF 22 00 00 01 66") }, false, false,
            FrameReceiver::Received, hex("22 00 00"), { frameLine });
    addCase("empty payload", { hex("02 00 06 FF FF 61") }, true, false, FrameReceiver::Received,
            QByteArray(), { QStringLiteral("EVT: << 02 00 06 FF|FF 61 ") });
    addCase("silent peer", {}, false, false, FrameReceiver::Timeout, QByteArray(), { timeout });
    addCase("header only, then silence", { hex("02 00 09") }, false, false, FrameReceiver::Timeout,
            QByteArray(), { timeout });
    // The rest of the frame never comes: only a check right after the third
    // byte can fail with the start byte error instead of the timeout.
    addCase("start byte 03, rest never sent", { hex("03 00 09") }, false, false,
            FrameReceiver::StartByteError, QByteArray(), { startByte });
    addCase("start byte 22 in pieces", { hex("22"), hex("00 09") }, false, false,
            FrameReceiver::StartByteError, QByteArray(), { startByte });

    // 8090 payload bytes and the six around them give 8096, the largest frame accepted.
    const QByteArray largest = ReferenceFrame::frame(ReferenceFrame::pattern(8090));
    addCase("length 8096", { largest }, true, false, FrameReceiver::Received,
            ReferenceFrame::pattern(8090),
            { QStringLiteral("EVT: << ") + ReferenceFrame::hexText(largest) });
    // 1F A1 is 8097. As the body never comes, Overflow instead of Timeout shows that the length is
    // judged from the header alone.
    addCase("length 8097, body never sent", { hex("02 1F A1 FF") }, false, false,
            FrameReceiver::Overflow, QByteArray(), { overflow });
    addCase("length FFFF", { hex("02 FF FF FF 00 00") }, false, false, FrameReceiver::Overflow,
            QByteArray(), { overflow });
    // The frame itself is sound and only nine bytes long, but with 8088 bytes behind it 8097 are
    // waiting, one more than the receiver accepts. The next case has one byte less and succeeds,
    // with the surplus left out of the payload.
    addCase("8097 bytes waiting", { frame + ReferenceFrame::pattern(8097 - 9) }, true, false,
            FrameReceiver::Overflow, QByteArray(), { overflow });
    addCase("8096 bytes waiting", { frame + ReferenceFrame::pattern(8096 - 9) }, true, false,
            FrameReceiver::Received, hex("22 00 00"), { frameLine });
    addCase("bytes after the frame", { frame + hex("02 00 09 FF AA BB") }, true, false,
            FrameReceiver::Received, hex("22 00 00"), { frameLine });
    // The complete frame is logged before its CRC is judged, so the dump comes first and the error
    // second. Header errors produce no dump.
    addCase("wrong CRC", { hex("02 00 09 FF 22 00 00 01 67") }, true, false,
            FrameReceiver::CrcError, QByteArray(),
            { QStringLiteral("EVT: << 02 00 09 FF|22 00 00|01 67 "),
              QStringLiteral("EVT: Receive CRC error") });
    addCase("fixed byte 00, CRC right", { hex("02 00 09 00 22 00 00 D3 A3") }, true, false,
            FrameReceiver::Received, hex("22 00 00"),
            { QStringLiteral("EVT: << 02 00 09 00|22 00 00|D3 A3 ") });
    // A length below six is reported with the same result and line as a wrong start byte, although
    // the first byte is 02.
    addCase("length 5", { hex("02 00 05 FF FF 61 00 00 00") }, true, false,
            FrameReceiver::StartByteError, QByteArray(), { startByte });
    addCase("length 0", { hex("02 00 00") }, true, false, FrameReceiver::StartByteError,
            QByteArray(), { startByte });
    addCase("stop flag while waiting", {}, false, true, FrameReceiver::Canceled, QByteArray(),
            { canceled });
    // The header is preloaded, so the stop request arrives while the receiver waits for the rest
    // of the frame instead of its beginning.
    addCase("stop flag after the header", { hex("02 00 09") }, true, true, FrameReceiver::Canceled,
            QByteArray(), { canceled });
}

void TestFrameReceiver::onSocket()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, preload);
    QFETCH(bool, cancel);
    QFETCH(bool, logging);
    QFETCH(FrameReceiver::Result, result);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, lines);

    // Objects are destroyed in reverse order, so the thread declared further down is joined before
    // the queue and the loopback connection go away.
    LoopbackServer loopback;
    QVERIFY2(loopback.open(), qPrintable(loopback.errorString()));

    if (preload) {
        // Takes the piece out of the list so that the loop below does not send it again. A
        // preloaded case therefore needs at least one piece.
        const QByteArray first = pieces.takeFirst();
        QVERIFY(loopback.send(first));
        // Everything must wait at the accepted side before the first read.
        if (loopback.pendingOnAcceptedSide() != -1) {
            QTRY_VERIFY_WITH_TIMEOUT(loopback.pendingOnAcceptedSide() >= first.size(), 10000);
        }
    }

    StringQueue logQueue;
    // The descriptor is handed over only after the check for waiting bytes, because from start()
    // on the thread reads from that connection.
    ReceivingThread thread(loopback.takeDescriptor(), logging ? &logQueue : nullptr);
    thread.start();

    // A cancelled case sends no further pieces: whatever it needs must be in the preloaded one.
    if (cancel) {
        QTRY_VERIFY_WITH_TIMEOUT(thread.started.load(), 10000);
        QTest::qWait(300); // into the waits for data
        thread.stop.store(true);
    } else {
        for (const QByteArray &piece : qAsConst(pieces)) {
            QTest::qWait(PieceGapMs);
            QVERIFY(loopback.send(piece));
        }
    }
    // QTRY keeps the event loop of this thread running while the other one receives. The join
    // after it is short, since setting the flag is the last step of run().
    QTRY_VERIFY_WITH_TIMEOUT(thread.done.load(), ResultTimeoutMs);
    QVERIFY(thread.wait(ResultTimeoutMs));

    const Outcome &outcome = thread.outcome;
    QCOMPARE(outcome.result, result);
    if (result == FrameReceiver::Received) {
        QCOMPARE(outcome.length, payload.size());
        QCOMPARE(outcome.payload, payload);
    } else {
        QVERIFY2(outcome.payloadUntouched, "a failed receive wrote the caller's outputs");
    }
    // An exact comparison, so additional or missing lines fail the row too; with logging off the
    // queue must have stayed empty.
    QCOMPARE(drainMessages(logQueue), lines);
}

void TestFrameReceiver::waitBudget_data()
{
    QTest::addColumn<QList<int>>("arrivalMs");    // when each piece arrives
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<int>("closedAtMs");          // -1: never
    QTest::addColumn<int>("stopAtMs");            // -1: never
    QTest::addColumn<FrameReceiver::Result>("result");
    QTest::addColumn<int>("waits");
    QTest::addColumn<QStringList>("lines");

    const QByteArray nine = hex("02 00 09 FF 22 00 00 01 66");
    const QString nineLine = QStringLiteral("EVT: << 02 00 09 FF|22 00 00|01 66 ");
    const QStringList timeout { QStringLiteral("EVT: Receive timeout") };

    // One byte per piece, the first at `firstMs`, then every `gapMs`.
    const auto bytewise = [](const QByteArray &frame, int firstMs, int gapMs) {
        QList<int> times;
        QByteArrayList pieces;
        for (int i = 0; i < frame.size(); ++i) {
            times.append(firstMs + i * gapMs);
            pieces.append(frame.mid(i, 1));
        }
        return qMakePair(times, pieces);
    };
    const QByteArray twentySeven = ReferenceFrame::frame(ReferenceFrame::pattern(21));
    const auto every5 = bytewise(twentySeven, 5, 5);
    const auto every199 = bytewise(nine, 0, 199);

    // The wait starts at 0 and the whole frame is due at 0, so one wait that takes no time is
    // enough.
    QTest::newRow("frame at once") << QList<int> { 0 } << QByteArrayList { nine } << -1 << -1
                                   << FrameReceiver::Received << 1 << QStringList { nineLine };
    // Data that ends a wait early costs only the time it took.
    QTest::newRow("27 bytes, one every 5 ms") << every5.first << every5.second << -1 << -1
        << FrameReceiver::Received << 27
        << QStringList { QStringLiteral("EVT: << ") + ReferenceFrame::hexText(twentySeven) };
    QTest::newRow("a byte every 199 ms") << every199.first << every199.second << -1 << -1
                                         << FrameReceiver::Received << 9 << QStringList { nineLine };
    // The budget runs from the first wait, which brings the header at 0 ms.
    QTest::newRow("rest as the budget ends") << QList<int> { 0, 2000 }
        << QByteArrayList { nine.left(3), nine.mid(3) } << -1 << -1 << FrameReceiver::Received
        << 11 << QStringList { nineLine };
    QTest::newRow("rest 1 ms after the budget") << QList<int> { 0, 2001 }
        << QByteArrayList { nine.left(3), nine.mid(3) } << -1 << -1 << FrameReceiver::Timeout
        << 11 << timeout;
    // Ten waits of 200 ms use up the 2000 ms.
    QTest::newRow("silence") << QList<int>() << QByteArrayList() << -1 << -1
                             << FrameReceiver::Timeout << 10 << timeout;
    // With the budget counted from 0, the header takes 50 ms, nine full waits lead to 1850, and
    // the eleventh is cut to the remaining 150 ms.
    QTest::newRow("budget ends within a wait") << QList<int> { 50 } << QByteArrayList { nine.left(3) }
        << -1 << -1 << FrameReceiver::Timeout << 11 << timeout;
    // A closed socket's waits return at once: no spinning until the budget ends.
    QTest::newRow("closed after the header") << QList<int> { 0 } << QByteArrayList { nine.left(3) }
        << 0 << -1 << FrameReceiver::Timeout << 2 << timeout;
    // The second wait ends at 100 both by arrival and by closing; the bytes win, and the frame is
    // complete.
    QTest::newRow("closed with the last byte") << QList<int> { 0, 100 }
        << QByteArrayList { nine.left(3), nine.mid(3) } << 100 << -1 << FrameReceiver::Received
        << 2 << QStringList { nineLine };
    // The stop flag is tested before the bytes of the wait that saw it set.
    QTest::newRow("stop flag during the third wait") << QList<int> { 100, 300, 500 }
        << QByteArrayList { hex("02 00"), hex("09 FF"), hex("22 00 00 01 66") } << -1 << 450
        << FrameReceiver::Canceled << 3 << QStringList { "EVT: Receive response canceled" };
}

void TestFrameReceiver::waitBudget()
{
    QFETCH(QList<int>, arrivalMs);
    QFETCH(QByteArrayList, pieces);
    QFETCH(int, closedAtMs);
    QFETCH(int, stopAtMs);
    QFETCH(FrameReceiver::Result, result);
    QFETCH(int, waits);
    QFETCH(QStringList, lines);

    std::atomic<bool> stop{false};
    TimelineDevice device(arrivalMs, pieces, closedAtMs, stop, stopAtMs);
    // The second argument replaces the receiver's clock with the simulated one. The lambda refers
    // to the device, which must therefore outlive the receiver.
    FrameReceiver receiver(stop, [&device] { return device.now; });
    StringQueue logQueue;
    const Outcome outcome = receiveOnce(receiver, device, &logQueue);

    QCOMPARE(outcome.result, result);
    if (result != FrameReceiver::Received)
        QVERIFY2(outcome.payloadUntouched, "a failed receive wrote the caller's outputs");
    QCOMPARE(device.waits.size(), waits);
    // Short waits, so that the stop flag is seen soon; none past the budget.
    for (const int ms : qAsConst(device.waits))
        QVERIFY2(ms > 0 && ms <= 200, qPrintable(QString::number(ms)));
    // Whatever the row, the simulated time may not exceed 2000 ms plus the moment of the first
    // arrival, 2000 ms alone if nothing arrives.
    QVERIFY2(device.now <= 2000 + (arrivalMs.isEmpty() ? 0 : arrivalMs.first()),
             qPrintable(QString::number(device.now)));
    QCOMPARE(drainMessages(logQueue), lines);
}

void TestFrameReceiver::onBuffer_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<FrameReceiver::Result>("result");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("whole frame") << hex("02 00 09 FF 22 00 00 01 66") << FrameReceiver::Received
                                 << QStringList { "EVT: << 02 00 09 FF|22 00 00|01 66 " };
    // Seven of the nine announced bytes are there. A wait that returns at once without data ends
    // the receive with Timeout.
    QTest::newRow("frame without its CRC") << hex("02 00 09 FF 22 00 00") << FrameReceiver::Timeout
                                           << QStringList { "EVT: Receive timeout" };
}

// A buffer's waits return at once and never bring more.
void TestFrameReceiver::onBuffer()
{
    QFETCH(QByteArray, bytes);
    QFETCH(FrameReceiver::Result, result);
    QFETCH(QStringList, lines);

    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // A const flag is enough for the receiver, which shows that it reads the stop request but does
    // not set or clear it.
    const std::atomic<bool> stop{false};
    FrameReceiver receiver(stop);
    StringQueue logQueue;

    QCOMPARE(receiveOnce(receiver, buffer, &logQueue).result, result);
    QCOMPARE(drainMessages(logQueue), lines);
}

OVD_TEST_GUILESS_MAIN(TestFrameReceiver)
#include "tst_framereceiver.moc"
