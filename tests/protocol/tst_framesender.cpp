#include "framesender.h"
#include "queuelines.h"
#include "referenceframe.h"
#include "stringqueue.h"
#include "testmain.h"

#include <QtTest>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

class tst_FrameSender : public QObject
{
    Q_OBJECT

private slots:
    void send_data();
    void send();
};

void tst_FrameSender::send_data()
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
    QTest::newRow("8091 bytes") << ReferenceFrame::pattern(8091) << true << false << QByteArray()
                                << QStringList { "EVT: Send buffer overflow" };
    QTest::newRow("8091 bytes, logging off") << ReferenceFrame::pattern(8091) << false << false
                                             << QByteArray() << QStringList();
}

void tst_FrameSender::send()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, logging);
    QFETCH(bool, result);
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, lines);

    QByteArray written;
    QBuffer device(&written);
    QVERIFY(device.open(QIODevice::WriteOnly));
    StringQueue logQueue;
    FrameSender sender;

    QCOMPARE(sender.send(device, payload.constData(), payload.size(), logging ? &logQueue : nullptr),
             result);
    QCOMPARE(written, frame);
    QCOMPARE(drainMessages(logQueue), lines);
}

OVD_TEST_GUILESS_MAIN(tst_FrameSender)
#include "tst_framesender.moc"
