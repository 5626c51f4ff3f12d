/*
 * Tests that decodeNotification turns the bytes of one event notification into a scanner ID, a UID
 * type, a UID and button names. QtTest runs each test slot once per row of the table built by the
 * slot of the same name ending in _data. decode() checks successful results block by block, text()
 * checks how bytes become characters, and truncated() checks that payloads shorter than they
 * announce are refused. All three pass an exact heap copy of the payload and start from filled-in
 * outputs, so a field left over or wrongly changed shows up in the comparisons.
 */
#include "protocol/eventnotification.h"
#include "support/queuelines.h"
#include "stores/stringqueue.h"
#include "support/testmain.h"

#include <QtTest>

#include <cstring>
#include <memory>

namespace {

const QString Truncated = QStringLiteral("EVT: Received truncated event notification");

// fromHex skips characters that are not hex digits, so the blanks in the tables merely separate
// bytes: "22 00 81" gives three bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Flags 81 announce a UID (bit 0) and a second flags byte (bit 7); that byte, 05, announces
// buttons (bit 0) and a scanner ID (bit 2). After four more bytes come C2 00 05 with the five
// barcode bytes "1 234", the buttons 01 00, and 00 04 with the four bytes of "SC01": 24 bytes in
// all.
const QByteArray barcodePayload =
    hex("22 00 81 05 00 00 00 00 C2 00 05 31 20 32 33 34 01 00 00 04 53 43 30 31");
// Flags 83 add a data block (bit 1), and 07 adds a hardware address (bit 1). After the UID block
// 84 02 04 E2 00 12 34 come the count 00 02, one byte to skip and the data AA BB. The buttons 06
// 00, six address bytes and the scanner ID 00 02 53 31 follow, 32 bytes in all.
const QByteArray epcTidPayload =
    hex("22 00 83 07 00 00 00 00 84 02 04 E2 00 12 34 00 02 00 AA BB 06 00 00 11 22 33 44 55 00 02 53 31");

// A heap copy of exactly the given bytes, so the sanitizer build sees any
// read past the payload.
std::unique_ptr<char[]> exactCopy(const QByteArray &bytes)
{
    // For an empty payload new char[0] still gives a non-null pointer, so the decoder gets an
    // address with no readable byte behind it.
    std::unique_ptr<char[]> copy(new char[std::size_t(bytes.size())]);
    if (!bytes.isEmpty())
        std::memcpy(copy.get(), bytes.constData(), std::size_t(bytes.size()));
    return copy;
}

// Outputs as the caller held them before the call.
EventNotification stale()
{
    // None of these texts is an expected result in the tables. After a success an "old ..." value
    // means that a field was not set; after a refusal anything else means that a field was written
    // too early.
    return { QStringLiteral("old id"), QStringLiteral("old type"), QStringLiteral("old uid"),
             QStringLiteral("old buttons") };
}

// Builds the text from single UTF-16 units, so a NUL can stand in the middle; a plain character
// literal turned into a QString would end there.
QString wide(std::initializer_list<ushort> units)
{
    QString text;
    for (const ushort unit : units)
        text += QChar(unit);
    return text;
}

} // namespace

class TestEventNotification : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void text_data();
    void text();
    void truncated_data();
    void truncated();
};

// Every row here must decode successfully; refused payloads belong in truncated_data(). The values
// of a row have to follow the order of the columns, and decode() fetches them by column name.
void TestEventNotification::decode_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("logging");
    QTest::addColumn<QString>("scannerId");
    QTest::addColumn<QString>("uidType");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("buttons");
    QTest::addColumn<QStringList>("lines");

    // The blank in "1 234" is dropped from the UID. Each button name brings a blank after it,
    // which is why the expected "Trigger " ends in one.
    QTest::newRow("barcode 1 2 3 4 from SC01") << barcodePayload << true
        << "SC01" << "Barcode" << "1234" << "Trigger " << QStringList();
    QTest::newRow("EPC+TID with data block and hardware address") << epcTidPayload << true
        << "S1" << "EPC+TID" << "E2001234" << "Left Right " << QStringList();
    QTest::newRow("EPC sub-type 1") << hex("22 00 01 00 00 00 00 84 01 04 E2 00 12 34") << true
        << "" << "EPC" << "E2001234" << "" << QStringList();
    QTest::newRow("barcode sub-type 2 has no +TID") << hex("22 00 01 00 00 00 00 C2 02 01 41") << true
        << "" << "Barcode" << "A" << "" << QStringList();
    QTest::newRow("type 01: Unknown, hex, blanks kept") << hex("22 00 01 00 00 00 00 01 02 03 41 20 FF")
        << true << "" << "Unknown" << "4120FF" << "" << QStringList();
    QTest::newRow("UID length 0") << hex("22 00 01 00 00 00 00 84 02 00") << true
        << "" << "EPC+TID" << "" << "" << QStringList();
    // Three leading bytes and the four after the flags are enough when no block is announced. The
    // outputs must still change, from the stale texts to empty ones.
    QTest::newRow("flags 00: seven bytes") << hex("22 00 00 00 00 00 00") << true
        << "" << "" << "" << "" << QStringList();
    QTest::newRow("flag bits 2 to 6 ignored") << hex("22 00 7C 00 00 00 00") << true
        << "" << "" << "" << "" << QStringList();
    QTest::newRow("second flag bits 3 to 7 ignored") << hex("22 00 80 F8 00 00 00 00") << true
        << "" << "" << "" << "" << QStringList();
    // Byte 3 would announce buttons and a scanner ID if it were read as flags.
    QTest::newRow("no second flags byte") << hex("22 00 01 05 06 07 08 84 00 01 AB") << true
        << "" << "EPC" << "AB" << "" << QStringList();
    QTest::newRow("buttons 05") << hex("22 00 80 01 00 00 00 00 05 00") << true
        << "" << "" << "" << "Trigger Right " << QStringList();
    // A button block of zero gives "None", whereas a missing block gives an empty text. The 08 in
    // the next row is not zero but sets none of the three named bits, so it ends up empty too.
    QTest::newRow("buttons 00") << hex("22 00 80 01 00 00 00 00 00 00") << true
        << "" << "" << "" << "None" << QStringList();
    QTest::newRow("buttons 08") << hex("22 00 80 01 00 00 00 00 08 00") << true
        << "" << "" << "" << "" << QStringList();
    QTest::newRow("buttons FF") << hex("22 00 80 01 00 00 00 00 FF 00") << true
        << "" << "" << "" << "Trigger Left Right " << QStringList();
    // The 7F after the count is skipped; read as button bits it would give all three.
    QTest::newRow("data count 0") << hex("22 00 83 01 00 00 00 00 84 00 01 AB 00 00 7F 02 00") << true
        << "" << "EPC" << "AB" << "Left " << QStringList();
    // The count 00 03 covers 01 02 03 but not the EE in front of them, so six bytes lie between
    // the fixed part and the scanner ID.
    QTest::newRow("data block without UID") << hex("22 00 82 04 00 00 00 00 00 03 EE 01 02 03 00 02 41 42")
        << true << "AB" << "" << "" << "" << QStringList();
    // Read as a scanner ID, the address bytes 00 02 41 41 would give "AA"; "S1" comes out only if
    // all six address bytes are skipped.
    QTest::newRow("hardware address skipped") << hex("22 00 80 06 00 00 00 00 00 02 41 41 41 41 00 02 53 31")
        << true << "S1" << "" << "" << "" << QStringList();
    QTest::newRow("barcode drops 09 to 0D and 20 only")
        << hex("22 00 01 00 00 00 00 C2 00 0A 08 09 0A 0B 0C 0D 0E 20 00 41") << true
        << "" << "Barcode" << wide({ 0x0008, 0x000E, 0x0000, 0x0041 }) << "" << QStringList();
    // C3 9F is "ß" only once the blank between its bytes is gone.
    QTest::newRow("barcode blanks dropped before decoding")
        << hex("22 00 81 04 00 00 00 00 C2 00 03 C3 20 9F 00 03 C3 20 9F") << true
        << QStringLiteral("\u00c3 \u009f") << "Barcode" << QStringLiteral("\u00df") << ""
        << QStringList();
    QTest::newRow("bytes after the last block") << hex("22 00 00 00 00 00 00 AA BB") << true
        << "" << "" << "" << "" << QStringList();
    // A wrong command byte is reported but does not stop the decoding: the call still returns true
    // and fills the fields. The next row repeats the payload without a queue and differs only in
    // the missing line.
    QTest::newRow("command 23, logging on") << hex("23 00 81 05 00 00 00 00 C2 00 01 39 01 00 00 01 58")
        << true << "X" << "Barcode" << "9" << "Trigger "
        << QStringList { "EVT: Received wrong command (expected 0x22)" };
    QTest::newRow("command 23, logging off") << hex("23 00 81 05 00 00 00 00 C2 00 01 39 01 00 00 01 58")
        << false << "X" << "Barcode" << "9" << "Trigger " << QStringList();
}

void TestEventNotification::decode()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, logging);
    QFETCH(QString, scannerId);
    QFETCH(QString, uidType);
    QFETCH(QString, uid);
    QFETCH(QString, buttons);
    QFETCH(QStringList, lines);

    const auto in = exactCopy(payload);
    StringQueue logQueue;
    EventNotification event = stale();
    // Logging off means a null queue pointer. The queue is drained below in either case, so a row
    // with logging off must list no lines.
    QVERIFY(decodeNotification(in.get(), payload.size(), event, logging ? &logQueue : nullptr));
    QCOMPARE(event.scannerId, scannerId);
    QCOMPARE(event.uidType, uidType);
    QCOMPARE(event.uid, uid);
    QCOMPARE(event.buttons, buttons);
    QCOMPARE(drainMessages(logQueue), lines);
}

void TestEventNotification::text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ASCII") << hex("53 43 30 31") << QStringLiteral("SC01");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("UTF-8 Stra\u00dfe") << hex("53 74 72 61 C3 9F 65") << QStringLiteral("Stra\u00dfe");
    QTest::newRow("UTF-8 three bytes") << hex("E2 82 AC 31") << QStringLiteral("\u20ac1");
    QTest::newRow("UTF-8 four bytes") << hex("F0 9F 98 80") << QStringLiteral("\U0001f600");
    QTest::newRow("UTF-8 U+10FFFF") << hex("F4 8F BF BF") << QStringLiteral("\U0010ffff");
    // From here to the row above U+10FFFF the bytes are not valid UTF-8 as a whole, so all of them
    // are read as Latin-1, one character per byte. That includes parts that would be valid alone:
    // C3 A9 E9 gives three characters, not two.
    QTest::newRow("lone Latin-1 E9") << hex("E9") << QStringLiteral("\u00e9");
    QTest::newRow("Latin-1 caf\u00e9") << hex("63 61 66 E9") << QStringLiteral("caf\u00e9");
    QTest::newRow("lone continuation byte") << hex("41 80") << QStringLiteral("A\u0080");
    QTest::newRow("valid UTF-8, then invalid")
        << hex("C3 A9 E9") << QStringLiteral("\u00c3\u00a9\u00e9");
    QTest::newRow("invalid continuation")
        << hex("E2 41 AC") << QStringLiteral("\u00e2A\u00ac");
    QTest::newRow("truncated sequence at the end")
        << hex("41 E2 82") << QStringLiteral("A\u00e2\u0082");
    QTest::newRow("lead byte as the last byte") << hex("41 C3") << QStringLiteral("A\u00c3");
    // Decoded leniently, C0 AF would become "/" (2F), a character that has a one-byte form; the
    // strict reading falls back to Latin-1.
    QTest::newRow("overlong two bytes") << hex("C0 AF") << QStringLiteral("\u00c0\u00af");
    QTest::newRow("overlong three bytes") << hex("E0 80 AF") << QStringLiteral("\u00e0\u0080\u00af");
    QTest::newRow("overlong four bytes")
        << hex("F0 8F BF BF") << QStringLiteral("\u00f0\u008f\u00bf\u00bf");
    QTest::newRow("surrogate D800") << hex("ED A0 80") << QStringLiteral("\u00ed\u00a0\u0080");
    QTest::newRow("above U+10FFFF")
        << hex("F4 90 80 80") << QStringLiteral("\u00f4\u0090\u0080\u0080");
    QTest::newRow("BOM kept") << hex("EF BB BF 41") << QStringLiteral("\ufeffA");
    // 255 is the largest value one length byte can hold, here reached with 85 characters of three
    // bytes each.
    QTest::newRow("255 bytes of UTF-8")
        << QByteArray::fromHex(QByteArray("E282AC").repeated(85)) << QString(85, QChar(0x20AC));
    QTest::newRow("255 bytes of Latin-1")
        << QByteArray(255, char(0xE9)) << QString(255, QChar(0x00E9));
}

// The barcode and the scanner ID decode text alike; the bytes carry no blank,
// which only the barcode would drop.
void TestEventNotification::text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    // Flags 81 and 04 announce a UID and a scanner ID, and both get the same bytes behind a length
    // of their own. char() keeps eight bits of the size, so a row must not exceed 255 bytes.
    const QByteArray payload = hex("22 00 81 04 00 00 00 00 C2 00") + char(bytes.size()) + bytes
        + hex("00") + char(bytes.size()) + bytes;
    const auto in = exactCopy(payload);
    EventNotification event = stale();
    QVERIFY(decodeNotification(in.get(), payload.size(), event, nullptr));
    QCOMPARE(event.uid, expected);
    QCOMPARE(event.scannerId, expected);
    QCOMPARE(event.uidType, QStringLiteral("Barcode"));
}

void TestEventNotification::truncated_data()
{
    QTest::addColumn<QByteArray>("payload");

    // Takes each proper prefix, the empty one included. The full length is left out because it
    // decodes, as decode_data() shows.
    for (int length = 0; length < barcodePayload.size(); ++length) {
        QTest::addRow("barcode payload, first %d bytes", length) << barcodePayload.left(length);
    }
    for (int length = 0; length < epcTidPayload.size(); ++length) {
        QTest::addRow("EPC+TID payload, first %d bytes", length) << epcTidPayload.left(length);
    }
    // The announced sizes exceed what follows: 255 UID bytes with two present, 65535 data bytes
    // with three present after the skipped one, and a scanner ID of 255 with two present.
    QTest::newRow("UID length FF") << hex("22 00 01 00 00 00 00 84 00 FF E2 00");
    QTest::newRow("data count FFFF") << hex("22 00 02 00 00 00 00 FF FF 00 01 02 03");
    QTest::newRow("scanner ID length FF") << hex("22 00 80 04 00 00 00 00 00 FF 53 31");
}

// Every cut is refused the same way, with logging on and off, and never reads
// past the bytes it was given.
void TestEventNotification::truncated()
{
    QFETCH(QByteArray, payload);

    const auto in = exactCopy(payload);
    for (const bool logging : { true, false }) {
        // Queue and outputs are made anew in each round, so no line or value carries over from the
        // round with logging on.
        StringQueue logQueue;
        EventNotification event = stale();
        QVERIFY(!decodeNotification(in.get(), payload.size(), event, logging ? &logQueue : nullptr));
        // Blocks that were complete before the cut must not leak out. If the barcode payload ends
        // inside "SC01", its UID is already readable, yet uid must still be "old uid".
        QCOMPARE(event.scannerId, stale().scannerId);
        QCOMPARE(event.uidType, stale().uidType);
        QCOMPARE(event.uid, stale().uid);
        QCOMPARE(event.buttons, stale().buttons);
        QCOMPARE(drainMessages(logQueue), logging ? QStringList { Truncated } : QStringList());
    }
}

// The class with Q_OBJECT is declared in a source file, so its generated meta-object code has to
// be included here; without it the test would not link.
OVD_TEST_GUILESS_MAIN(TestEventNotification)
#include "tst_eventnotification.moc"
