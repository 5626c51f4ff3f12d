#include "protocol/outputcommanddescription.h"
#include "support/testmain.h"

class TestOutputCommandDescription : public QObject
{
    Q_OBJECT

private slots:
    void describes_data();
    void describes();
    void rejects_data();
    void rejects();
};

void TestOutputCommandDescription::describes_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("lines");

    // The payloads of the documented tag actions.
    QTest::newRow("Ok_LED-Green,0,10") << QByteArray::fromHex("7201012101000A")
                                       << QStringList{ "LED-Green  permanent  1.0 s" };
    QTest::newRow("Ding Ding_BUZZ,1,30") << QByteArray::fromHex("720101410F001E")
                                         << QStringList{ "BUZZ  blink 1  3.0 s" };
    QTest::newRow("Brrrrrrr_VIBR,0,50") << QByteArray::fromHex("72010161010032")
                                        << QStringList{ "VIBR  permanent  5.0 s" };
    QTest::newRow("Bad Tag_LED-Red,4,20_BUZZ,0,20")
        << QByteArray::fromHex("72010222070014 41010014")
        << QStringList{ "LED-Red  blink 4  2.0 s", "BUZZ  permanent  2.0 s" };
    QTest::newRow("A star is born_LED-Blue,8,25_VIBR,0,25")
        << QByteArray::fromHex("72010223030019 61010019")
        << QStringList{ "LED-Blue  blink 8  2.5 s", "VIBR  permanent  2.5 s" };
    QTest::newRow("Unknown Tag_LED-Yellow,2,30_VIBR,0,30")
        << QByteArray::fromHex("720102240B001E 6101001E")
        << QStringList{ "LED-Yellow  blink 2  3.0 s", "VIBR  permanent  3.0 s" };
    QTest::newRow("X_LOCK,0,10") << QByteArray::fromHex("720101E101000A")
                                 << QStringList{ "LOCK  permanent  1.0 s" };
    QTest::newRow("X_LED-Green,0,70000 wraps to 4464")
        << QByteArray::fromHex("72010121011170") << QStringList{ "LED-Green  permanent  446.4 s" };
    QTest::newRow("duration 0 and 65535") << QByteArray::fromHex("72010221010000 2101FFFF")
                                          << QStringList{ "LED-Green  permanent  0.0 s",
                                                          "LED-Green  permanent  6553.5 s" };
    QTest::newRow("codes without a word in hex")
        << QByteArray::fromHex("72010325020005 42000005 00FF0005")
        << QStringList{ "0x25  0x02  0.5 s", "0x42  0x00  0.5 s", "0x00  0xFF  0.5 s" };
    QTest::newRow("no records") << QByteArray::fromHex("720100") << QStringList();
}

void TestOutputCommandDescription::describes()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, lines);

    QStringList described{ "stale" };
    QString error;
    QVERIFY2(describeOutputCommand(payload, described, error), qPrintable(error));
    QCOMPARE(described, lines);
}

void TestOutputCommandDescription::rejects_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("reason");

    QTest::newRow("empty") << QByteArray() << "too short";
    QTest::newRow("two bytes") << QByteArray::fromHex("7201") << "too short";
    QTest::newRow("event notification") << QByteArray::fromHex("220000") << "command byte 0x22";
    QTest::newRow("record cut short") << QByteArray::fromHex("7201012101000A"
                                                              ).left(6) << "1 records in 6 bytes";
    QTest::newRow("byte after the records") << QByteArray::fromHex("7201012101000A00")
                                            << "1 records in 8 bytes";
    QTest::newRow("count above the records") << QByteArray::fromHex("7201022101000A")
                                             << "2 records in 7 bytes";
}

void TestOutputCommandDescription::rejects()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, reason);

    QStringList lines{ "kept" };
    QString error;
    QVERIFY(!describeOutputCommand(payload, lines, error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(lines, QStringList{ "kept" });
}

OVD_TEST_GUILESS_MAIN(TestOutputCommandDescription)
#include "tst_outputcommanddescription.moc"
