#include "framereceiver.h"
#include "loopbackserver.h"
#include "queuelines.h"
#include "referenceframe.h"
#include "stringqueue.h"
#include "testmain.h"

#include <QtTest>

#include <cstring>
#include <memory>

Q_DECLARE_METATYPE(FrameReceiver::Result)

namespace {

constexpr int ResultTimeoutMs = 20000; // a receive takes at most ten 200 ms waits
constexpr int PieceGapMs = 100;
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

Outcome receiveOnce(FrameReceiver &receiver, QIODevice &device, StringQueue *log)
{
    std::unique_ptr<char[]> out(new char[Frame::MaxPayload]);
    std::memset(out.get(), Untouched, Frame::MaxPayload);
    int length = -1;
    Outcome outcome;
    outcome.result = receiver.receive(device, out.get(), &length, log);
    outcome.length = length;
    outcome.payloadUntouched = length == -1
        && QByteArray(out.get(), Frame::MaxPayload).count(Untouched) == Frame::MaxPayload;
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

    ~ReceivingThread() override
    {
        stop.store(true);
        wait();
    }

    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    Outcome outcome; // read once `done` is set

protected:
    void run() override
    {
        QTcpSocket socket;
        socket.setSocketDescriptor(descriptor);
        FrameReceiver receiver(stop);
        started.store(true);
        outcome = receiveOnce(receiver, socket, log);
        done.store(true);
    }

private:
    const qintptr descriptor;
    StringQueue *const log;
};

// Hands over one chunk per waitForReadyRead(), as a socket hands over what
// arrived during a wait, without a network; an empty chunk is a wait in
// which nothing came.
class ChunkDevice : public QIODevice
{
public:
    ChunkDevice(const QByteArrayList &chunks, std::atomic<bool> &stop, int stopAtWait)
        : chunks(chunks), stop(stop), stopAtWait(stopAtWait)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    QVector<int> waits; // the time each wait was given, in ms

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return pending.size() + QIODevice::bytesAvailable(); }

    bool waitForReadyRead(int msecs) override
    {
        waits.append(msecs);
        if (waits.size() == stopAtWait)
            stop.store(true);
        if (waits.size() > chunks.size())
            return false;
        pending += chunks.at(waits.size() - 1);
        return !pending.isEmpty();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const int count = int(qMin<qint64>(maxSize, pending.size()));
        std::memcpy(data, pending.constData(), std::size_t(count));
        pending.remove(0, count);
        return count;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArrayList chunks;
    QByteArray pending;
    std::atomic<bool> &stop;
    const int stopAtWait;
};

} // namespace

class tst_FrameReceiver : public QObject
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

void tst_FrameReceiver::onSocket_data()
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

    const QByteArray largest = ReferenceFrame::frame(ReferenceFrame::pattern(8090));
    addCase("length 8096", { largest }, true, false, FrameReceiver::Received,
            ReferenceFrame::pattern(8090),
            { QStringLiteral("EVT: << ") + ReferenceFrame::hexText(largest) });
    addCase("length 8097, body never sent", { hex("02 1F A1 FF") }, false, false,
            FrameReceiver::Overflow, QByteArray(), { overflow });
    addCase("length FFFF", { hex("02 FF FF FF 00 00") }, false, false, FrameReceiver::Overflow,
            QByteArray(), { overflow });
    addCase("8097 bytes waiting", { frame + ReferenceFrame::pattern(8097 - 9) }, true, false,
            FrameReceiver::Overflow, QByteArray(), { overflow });
    addCase("8096 bytes waiting", { frame + ReferenceFrame::pattern(8096 - 9) }, true, false,
            FrameReceiver::Received, hex("22 00 00"), { frameLine });
    addCase("bytes after the frame", { frame + hex("02 00 09 FF AA BB") }, true, false,
            FrameReceiver::Received, hex("22 00 00"), { frameLine });
    addCase("wrong CRC", { hex("02 00 09 FF 22 00 00 01 67") }, true, false,
            FrameReceiver::CrcError, QByteArray(),
            { QStringLiteral("EVT: << 02 00 09 FF|22 00 00|01 67 "),
              QStringLiteral("EVT: Receive CRC error") });
    addCase("fixed byte 00, CRC right", { hex("02 00 09 00 22 00 00 D3 A3") }, true, false,
            FrameReceiver::Received, hex("22 00 00"),
            { QStringLiteral("EVT: << 02 00 09 00|22 00 00|D3 A3 ") });
    addCase("length 5", { hex("02 00 05 FF FF 61 00 00 00") }, true, false,
            FrameReceiver::StartByteError, QByteArray(), { startByte });
    addCase("length 0", { hex("02 00 00") }, true, false, FrameReceiver::StartByteError,
            QByteArray(), { startByte });
    addCase("stop flag while waiting", {}, false, true, FrameReceiver::Canceled, QByteArray(),
            { canceled });
    addCase("stop flag after the header", { hex("02 00 09") }, true, true, FrameReceiver::Canceled,
            QByteArray(), { canceled });
}

void tst_FrameReceiver::onSocket()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, preload);
    QFETCH(bool, cancel);
    QFETCH(bool, logging);
    QFETCH(FrameReceiver::Result, result);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, lines);

    LoopbackServer loopback;
    QVERIFY2(loopback.open(), qPrintable(loopback.errorString()));

    if (preload) {
        const QByteArray first = pieces.takeFirst();
        QVERIFY(loopback.send(first));
        // Everything must wait at the accepted side before the first read.
        if (loopback.pendingOnAcceptedSide() != -1) {
            QTRY_VERIFY_WITH_TIMEOUT(loopback.pendingOnAcceptedSide() >= first.size(), 10000);
        }
    }

    StringQueue logQueue;
    ReceivingThread thread(loopback.takeDescriptor(), logging ? &logQueue : nullptr);
    thread.start();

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
    QCOMPARE(drainMessages(logQueue), lines);
}

void tst_FrameReceiver::waitBudget_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<int>("stopAtWait"); // 0: never
    QTest::addColumn<FrameReceiver::Result>("result");
    QTest::addColumn<int>("waits");
    QTest::addColumn<QStringList>("lines");

    const QString frameLine = QStringLiteral("EVT: << 02 00 09 FF|22 00 00|01 66 ");
    const QString timeout = QStringLiteral("EVT: Receive timeout");
    QByteArrayList bytewise;
    for (const char byte : hex("02 00 09 FF 22 00 00 01 66"))
        bytewise.append(QByteArray(1, byte));
    QByteArrayList eightEmpty;
    for (int i = 0; i < 8; ++i)
        eightEmpty.append(QByteArray());

    QTest::newRow("frame in the first wait") << QByteArrayList { hex("02 00 09 FF 22 00 00 01 66") }
        << 0 << FrameReceiver::Received << 1 << QStringList { frameLine };
    // Waits that bring data count as much as empty ones.
    QTest::newRow("a byte per wait, nine waits") << bytewise << 0 << FrameReceiver::Received << 9
                                                 << QStringList { frameLine };
    QTest::newRow("eight empty waits, frame in the ninth")
        << eightEmpty + QByteArrayList { hex("02 00 09 FF 22 00 00 01 66") } << 0
        << FrameReceiver::Received << 9 << QStringList { frameLine };
    // What the tenth wait brings is never read: the budget is spent first.
    QTest::newRow("eight empty waits, last byte in the tenth")
        << eightEmpty + QByteArrayList { hex("02 00 09 FF 22 00 00 01"), hex("66") } << 0
        << FrameReceiver::Timeout << 10 << QStringList { timeout };
    QTest::newRow("nothing ever") << QByteArrayList() << 0 << FrameReceiver::Timeout << 10
                                  << QStringList { timeout };
    // The stop flag is tested before the bytes of the wait that saw it set.
    QTest::newRow("stop flag during the third wait")
        << QByteArrayList { hex("02 00"), hex("09 FF"), hex("22 00 00 01 66") } << 3
        << FrameReceiver::Canceled << 3 << QStringList { "EVT: Receive response canceled" };
}

void tst_FrameReceiver::waitBudget()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(int, stopAtWait);
    QFETCH(FrameReceiver::Result, result);
    QFETCH(int, waits);
    QFETCH(QStringList, lines);

    std::atomic<bool> stop{false};
    ChunkDevice device(chunks, stop, stopAtWait);
    FrameReceiver receiver(stop);
    StringQueue logQueue;
    const Outcome outcome = receiveOnce(receiver, device, &logQueue);

    QCOMPARE(outcome.result, result);
    if (result == FrameReceiver::Received)
        QCOMPARE(outcome.payload, hex("22 00 00"));
    else
        QVERIFY2(outcome.payloadUntouched, "a failed receive wrote the caller's outputs");
    QCOMPARE(device.waits, QVector<int>(waits, 200));
    QCOMPARE(drainMessages(logQueue), lines);
}

void tst_FrameReceiver::onBuffer_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<FrameReceiver::Result>("result");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("whole frame") << hex("02 00 09 FF 22 00 00 01 66") << FrameReceiver::Received
                                 << QStringList { "EVT: << 02 00 09 FF|22 00 00|01 66 " };
    QTest::newRow("frame without its CRC") << hex("02 00 09 FF 22 00 00") << FrameReceiver::Timeout
                                           << QStringList { "EVT: Receive timeout" };
}

// A buffer's waits return at once and never bring more.
void tst_FrameReceiver::onBuffer()
{
    QFETCH(QByteArray, bytes);
    QFETCH(FrameReceiver::Result, result);
    QFETCH(QStringList, lines);

    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const std::atomic<bool> stop{false};
    FrameReceiver receiver(stop);
    StringQueue logQueue;

    QCOMPARE(receiveOnce(receiver, buffer, &logQueue).result, result);
    QCOMPARE(drainMessages(logQueue), lines);
}

OVD_TEST_GUILESS_MAIN(tst_FrameReceiver)
#include "tst_framereceiver.moc"
