#include "protocol/eventnotification.h"
#include "protocol/notificationbuilder.h"
#include "support/testmain.h"

Q_DECLARE_METATYPE(NotificationContent)

namespace {

NotificationContent barcodeEvent(const QByteArray &text)
{
    NotificationContent event;
    event.hasUid = true;
    event.uidType = NotificationContent::UidBarcode;
    event.uid = text;
    return event;
}

NotificationContent epcEvent(const QByteArray &hex, quint8 subType)
{
    NotificationContent event;
    event.hasUid = true;
    event.uidType = NotificationContent::UidEpc;
    event.uidSubType = subType;
    event.uid = QByteArray::fromHex(hex);
    return event;
}

} // namespace

class TestNotificationBuilder : public QObject
{
    Q_OBJECT

private slots:
    void payloadBytes_data();
    void payloadBytes();
    void decodesBack_data();
    void decodesBack();
    void limits_data();
    void limits();
};

void TestNotificationBuilder::payloadBytes_data()
{
    QTest::addColumn<NotificationContent>("event");
    QTest::addColumn<QByteArray>("payload");

    NotificationContent barcode = barcodeEvent("1 234");
    barcode.hasButtons = true;
    barcode.buttonBits = NotificationContent::Trigger;
    barcode.hasScannerId = true;
    barcode.scannerId = "SC01";
    QTest::newRow("barcode, trigger, SC01")
        << barcode
        << QByteArray::fromHex("2200810500000000C20005312032333401000004 53433031");

    NotificationContent full = epcEvent("E2001234", NotificationContent::EpcWithTid);
    full.hasData = true;
    full.data = QByteArray::fromHex("AABB");
    full.hasButtons = true;
    full.buttonBits = NotificationContent::Left | NotificationContent::Right;
    full.hasHardwareAddress = true;
    full.hardwareAddress = QByteArray::fromHex("001122334455");
    full.hasScannerId = true;
    full.scannerId = "S1";
    QTest::newRow("every block")
        << full
        << QByteArray::fromHex("22008307000000008402 04E2001234 000200AABB 0600 001122334455 00025331");

    QTest::newRow("no block: seven bytes, no second flags byte")
        << NotificationContent() << QByteArray::fromHex("22000000000000");

    NotificationContent noButtons;
    noButtons.hasButtons = true;
    QTest::newRow("buttons none only") << noButtons << QByteArray::fromHex("22008001000000000000");

    NotificationContent emptyData;
    emptyData.hasData = true;
    QTest::newRow("empty data block keeps its spare byte")
        << emptyData << QByteArray::fromHex("2200020000000000 0000");
}

void TestNotificationBuilder::payloadBytes()
{
    QFETCH(NotificationContent, event);
    QFETCH(QByteArray, payload);

    QByteArray built;
    QString error;
    QVERIFY2(buildNotification(event, built, error), qPrintable(error));
    QCOMPARE(built.toHex(' '), payload.toHex(' '));
}

// The server's own walk over the payload must read back what was built.
void TestNotificationBuilder::decodesBack_data()
{
    QTest::addColumn<NotificationContent>("event");
    QTest::addColumn<QString>("scannerId");
    QTest::addColumn<QString>("uidType");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("buttons");

    QTest::newRow("epc") << epcEvent("E2001234", NotificationContent::EpcOnly)
                         << "" << "EPC" << "E2001234" << "";
    QTest::newRow("epc with tid") << epcEvent("E20034120000", NotificationContent::EpcWithTid)
                                  << "" << "EPC+TID" << "E20034120000" << "";
    QTest::newRow("barcode 123456 looks up the same UID as epc 12 34 56")
        << barcodeEvent("123456") << "" << "Barcode" << "123456" << "";

    NotificationContent other;
    other.hasUid = true;
    other.uidType = 0x01;
    other.uid = QByteArray::fromHex("0A0B");
    QTest::newRow("any type byte") << other << "" << "Unknown" << "0A0B" << "";

    NotificationContent emptyUid;
    emptyUid.hasUid = true;
    emptyUid.uidType = NotificationContent::UidBarcode;
    QTest::newRow("uid of length 0") << emptyUid << "" << "Barcode" << "" << "";

    NotificationContent everything = barcodeEvent("GATE-7");
    everything.hasData = true;
    everything.data = QByteArray(300, '\xC2');
    everything.hasButtons = true;
    everything.buttonBits = NotificationContent::Trigger | NotificationContent::Left | NotificationContent::Right;
    everything.hasHardwareAddress = true;
    everything.hardwareAddress = QByteArray::fromHex("0200FF220000");
    everything.hasScannerId = true;
    everything.scannerId = "Dock 3";
    QTest::newRow("data, buttons, address and scanner id walked over")
        << everything << "Dock 3" << "Barcode" << "GATE-7" << "Trigger Left Right ";

    NotificationContent none;
    none.hasButtons = true;
    none.hasScannerId = true;
    QTest::newRow("buttons none, empty scanner id") << none << "" << "" << "" << "None";
}

void TestNotificationBuilder::decodesBack()
{
    QFETCH(NotificationContent, event);

    QByteArray payload;
    QString error;
    QVERIFY2(buildNotification(event, payload, error), qPrintable(error));
    EventNotification decoded;
    QVERIFY(decodeNotification(payload.constData(), payload.size(), decoded, nullptr));
    QTEST(decoded.scannerId, "scannerId");
    QTEST(decoded.uidType, "uidType");
    QTEST(decoded.uid, "uid");
    QTEST(decoded.buttons, "buttons");
}

void TestNotificationBuilder::limits_data()
{
    QTest::addColumn<NotificationContent>("event");
    QTest::addColumn<bool>("fits");

    QTest::newRow("uid 255 bytes") << barcodeEvent(QByteArray(255, 'x')) << true;
    QTest::newRow("uid 256 bytes") << barcodeEvent(QByteArray(256, 'x')) << false;

    NotificationContent id;
    id.hasScannerId = true;
    id.scannerId = QByteArray(256, 'S');
    QTest::newRow("scanner id 256 bytes") << id << false;

    NotificationContent address;
    address.hasHardwareAddress = true;
    address.hardwareAddress = QByteArray(5, '\0');
    QTest::newRow("hardware address of 5 bytes") << address << false;

    // 7 fixed bytes and the 3 of the data header leave 8080 for the data.
    NotificationContent data;
    data.hasData = true;
    data.data = QByteArray(8080, 'd');
    QTest::newRow("payload 8090 bytes") << data << true;
    data.data = QByteArray(8081, 'd');
    QTest::newRow("payload 8091 bytes") << data << false;
}

void TestNotificationBuilder::limits()
{
    QFETCH(NotificationContent, event);
    QFETCH(bool, fits);

    QByteArray payload("unchanged");
    QString error;
    QCOMPARE(buildNotification(event, payload, error), fits);
    if (fits) {
        QVERIFY(payload.size() <= 8090);
    } else {
        QCOMPARE(payload, QByteArray("unchanged"));
        QVERIFY(!error.isEmpty());
    }
}

OVD_TEST_GUILESS_MAIN(TestNotificationBuilder)
#include "tst_notificationbuilder.moc"
