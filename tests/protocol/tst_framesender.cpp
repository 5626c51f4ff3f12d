#include "protocol/framesender.h"
#include "support/queuelines.h"
#include "support/referenceframe.h"
#include "stores/stringqueue.h"
#include "support/testmain.h"

#include <QtTest>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Refuses every write, as a socket does once the peer has reset it.
class RefusingDevice : public QIODevice
{
public:
    // Opened here, so that a write gets as far as writeData() and fails there. The error string is
    // the reason expected at the end of the log line.
    RefusingDevice()
    {
        open(QIODevice::WriteOnly);
        setErrorString(QStringLiteral("Connection reset by peer"));
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64) override { return -1; }
};

// A buffer whose hand-over can fail with a reason.
class ErrorBuffer : public QBuffer
{
public:
    using QBuffer::QBuffer;
    using QBuffer::setErrorString;
};

// None gives the sender an empty callback; the other two give it one that returns true, or sets an
// error string and returns false.
enum class HandOver { None, Succeeds, Fails };

} // namespace

// Has to stand at global scope, hence after the namespace is closed, and before addColumn and
// QFETCH use the type.
Q_DECLARE_METATYPE(HandOver)

class TestFrameSender : public QObject
{
    Q_OBJECT

private slots:
    void send_data();
    void send();
    void writeFails_data();
    void writeFails();
};

void TestFrameSender::send_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("logging");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<HandOver>("handOver");

    QTest::newRow("empty payload") << QByteArray() << true << true << hex("02 00 06 FF FF 61")
                                   << QStringList { "EVT: >> 02 00 06 FF|FF 61 " } << HandOver::None;
    QTest::newRow("22 00 00") << hex("22 00 00") << true << true
                              << hex("02 00 09 FF 22 00 00 01 66")
                              << QStringList { "EVT: >> 02 00 09 FF|22 00 00|01 66 " } << HandOver::None;
    QTest::newRow("22 00 00, logging off") << hex("22 00 00") << false << true
                                           << hex("02 00 09 FF 22 00 00 01 66") << QStringList()
                                           << HandOver::None;

    const QByteArray largest = ReferenceFrame::frame(ReferenceFrame::pattern(8090));
    QTest::newRow("8090 bytes") << ReferenceFrame::pattern(8090) << true << true << largest
                                << QStringList { QStringLiteral("EVT: >> ") + ReferenceFrame::hexText(largest) }
                                << HandOver::None;
    // One byte more than fits: 8091 + 6 would make a frame of 8097. Nothing at all is written, not
    // even a shortened frame.
    QTest::newRow("8091 bytes") << ReferenceFrame::pattern(8091) << true << false << QByteArray()
                                << QStringList { "EVT: Send buffer overflow" } << HandOver::None;
    QTest::newRow("8091 bytes, logging off") << ReferenceFrame::pattern(8091) << false << false
                                             << QByteArray() << QStringList() << HandOver::None;

    // The frame line stands for bytes handed over, so it comes after.
    QTest::newRow("handed over") << hex("22 00 00") << true << true
                                 << hex("02 00 09 FF 22 00 00 01 66")
                                 << QStringList { "EVT: >> 02 00 09 FF|22 00 00|01 66 " }
                                 << HandOver::Succeeds;
    // The whole frame is in the buffer although the result is false, because the bytes are written
    // before the hand-over is tried. The error line, ending in the device's error string, takes
    // the place of the frame line.
    QTest::newRow("hand-over fails") << hex("22 00 00") << true << false
                                     << hex("02 00 09 FF 22 00 00 01 66")
                                     << QStringList { "EVT: Write error, answer not sent: Device gone" }
                                     << HandOver::Fails;
    QTest::newRow("hand-over fails, logging off") << hex("22 00 00") << false << false
                                                  << hex("02 00 09 FF 22 00 00 01 66")
                                                  << QStringList() << HandOver::Fails;
}

void TestFrameSender::send()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, logging);
    QFETCH(bool, result);
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, lines);
    QFETCH(HandOver, handOver);

    QByteArray written;
    ErrorBuffer device(&written);
    QVERIFY(device.open(QIODevice::WriteOnly));
    StringQueue logQueue;
    // Stays -1 if the callback is never run. The 0 expected at the end therefore shows two things:
    // that it ran, and that the log was still empty at that moment.
    int loggedAtHandOver = -1;
    FrameSender::HandOver pass;
    if (handOver != HandOver::None) {
        pass = [&](QIODevice &target) {
            loggedAtHandOver = logQueue.count();
            if (handOver == HandOver::Succeeds)
                return true;
            // The cast relies on the sender passing on the very device it was given, which is the
            // ErrorBuffer above.
            static_cast<ErrorBuffer &>(target).setErrorString(QStringLiteral("Device gone"));
            return false;
        };
    }
    FrameSender sender(pass);

    QCOMPARE(sender.send(device, payload.constData(), payload.size(), logging ? &logQueue : nullptr),
             result);
    QCOMPARE(written, frame);
    QCOMPARE(drainMessages(logQueue), lines);
    if (handOver != HandOver::None)
        QCOMPARE(loggedAtHandOver, 0);
}

void TestFrameSender::writeFails_data()
{
    QTest::addColumn<bool>("logging");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("logging on")
        << true << QStringList { "EVT: Write error, answer not sent: Connection reset by peer" };
    QTest::newRow("logging off") << false << QStringList();
}

// A write that the device refuses is never reported as sent, nor handed over.
void TestFrameSender::writeFails()
{
    QFETCH(bool, logging);
    QFETCH(QStringList, lines);

    RefusingDevice device;
    StringQueue logQueue;
    bool handedOver = false;
    // The assignment is also the return value, so the callback would report success if it ran. The
    // false result must come from the refused write.
    FrameSender sender([&handedOver](QIODevice &) { return handedOver = true; });
    const QByteArray payload = hex("72 01 01 21 01 00 0A");

    QVERIFY(!sender.send(device, payload.constData(), payload.size(), logging ? &logQueue : nullptr));
    QVERIFY(!handedOver);
    QCOMPARE(drainMessages(logQueue), lines);
}

OVD_TEST_GUILESS_MAIN(TestFrameSender)
#include "tst_framesender.moc"
