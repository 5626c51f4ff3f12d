/*
 * Checks the building, checking and printing of frames against byte sequences written out in full.
 * A sound frame is the byte 02, a big-endian length counting the whole frame, one fixed byte, the
 * payload, and a CRC over everything before it with the low byte first. Each table slot ending in
 * _data feeds the test slot of the same name, one run per row. The slots share their names with
 * the tested functions and would hide them inside the class, so those calls need the leading "::".
 */
#include "protocol/frame.h"
#include "support/testmain.h"

#include <QtTest>

#include <cstring>
#include <memory>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A heap copy of exactly the given bytes, so the sanitizer build sees any
// access outside them.
std::unique_ptr<char[]> exactCopy(const QByteArray &bytes)
{
    std::unique_ptr<char[]> copy(new char[std::size_t(bytes.size())]);
    // An empty array may have a null or unusable source for memcpy's purposes, so the copy is
    // skipped; the result is still a non-null pointer to zero bytes.
    if (!bytes.isEmpty())
        std::memcpy(copy.get(), bytes.constData(), std::size_t(bytes.size()));
    return copy;
}

} // namespace

class TestFrame : public QObject
{
    Q_OBJECT

private slots:
    void crc16_data();
    void crc16();
    void buildFrame_data();
    void buildFrame();
    void checkFrame_data();
    void checkFrame();
    void hexDump_data();
    void hexDump();
    void byteToHex_data();
    void byteToHex();
    void byteOrder16_data();
    void byteOrder16();
    void checkFrameHeader_data();
    void checkFrameHeader();
};

void TestFrame::crc16_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint16>("expected");

    QTest::newRow("check value 123456789") << QByteArray("123456789") << quint16(0x6F91);
    QTest::newRow("nothing: the preset, no final XOR") << QByteArray() << quint16(0xFFFF);
    // This and the next two inputs are frames from buildFrame_data() without their last two bytes.
    // The value 61FF computed here appears there as FF 61, low byte first.
    QTest::newRow("02 00 06 FF") << hex("02 00 06 FF") << quint16(0x61FF);
    QTest::newRow("02 00 09 FF 22 00 00") << hex("02 00 09 FF 22 00 00") << quint16(0x6601);
    QTest::newRow("02 00 1E FF 22 00 81 ... 53 43 30 31")
        << hex("02 00 1E FF 22 00 81 05 00 00 00 00 C2 00 05 31 20 32 33 34 01 00 00 04 53 43 30 31")
        << quint16(0xE293);
}

void TestFrame::crc16()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint16, expected);

    const auto copy = exactCopy(bytes);
    QCOMPARE(::crc16(copy.get(), bytes.size()), expected);
}

void TestFrame::buildFrame_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");

    // With no payload the length is 00 06: four bytes in front and two of CRC. It grows with the
    // payload, so the 24 bytes of the barcode row give 00 1E, which is 30.
    QTest::newRow("empty payload") << QByteArray() << hex("02 00 06 FF FF 61");
    QTest::newRow("22 00 00") << hex("22 00 00") << hex("02 00 09 FF 22 00 00 01 66");
    QTest::newRow("41") << hex("41") << hex("02 00 07 FF 41 48 06");
    QTest::newRow("barcode event notification")
        << hex("22 00 81 05 00 00 00 00 C2 00 05 31 20 32 33 34 01 00 00 04 53 43 30 31")
        << hex("02 00 1E FF 22 00 81 05 00 00 00 00 C2 00 05 31 20 32 33 34 01 00 00 04 53 43 30 31 93 E2");
    QTest::newRow("output command Ok_LED-Green,0,10")
        << hex("72 01 01 21 01 00 0A") << hex("02 00 0D FF 72 01 01 21 01 00 0A 04 EB");
}

void TestFrame::buildFrame()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);

    const auto in = exactCopy(payload);
    // The buffer has exactly the expected size, so one byte too many lands outside the allocation,
    // where a sanitizer build can catch it. The returned length is compared before it is used to
    // read the buffer.
    std::unique_ptr<char[]> out(new char[std::size_t(frame.size())]);
    const int length = ::buildFrame(in.get(), payload.size(), out.get());
    QCOMPARE(length, frame.size());
    QCOMPARE(QByteArray(out.get(), length), frame);
}

// The frame buffer holds exactly the listed bytes; a frame whose length field
// is below 6 must be refused without reading outside them.
void TestFrame::checkFrame_data()
{
    // checkFrame() is given no buffer size and has only the length field to go by, so a row that
    // announces six bytes or more must list at least that many.
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("empty payload") << hex("02 00 06 FF FF 61") << true << QByteArray();
    QTest::newRow("22 00 00") << hex("02 00 09 FF 22 00 00 01 66") << true << hex("22 00 00");
    // D3 A3 is the CRC for a 00 in the fourth place. The row passes only if that byte goes into
    // the CRC without being compared with FF.
    QTest::newRow("fixed byte 00 is not tested")
        << hex("02 00 09 00 22 00 00 D3 A3") << true << hex("22 00 00");
    QTest::newRow("bytes after the frame are not part of it")
        << hex("02 00 09 FF 22 00 00 01 66 AA BB") << true << hex("22 00 00");
    QTest::newRow("start byte 03") << hex("03 00 09 FF 22 00 00 01 66") << false << QByteArray();
    // The CRC matches the changed start byte here, so the start byte alone has to cause the
    // refusal; in the row above the CRC is wrong as well.
    QTest::newRow("start byte 03, CRC right") << hex("03 00 09 FF 22 00 00 D4 F9") << false << QByteArray();
    QTest::newRow("CRC low byte wrong") << hex("02 00 09 FF 22 00 00 00 66") << false << QByteArray();
    QTest::newRow("CRC high byte wrong") << hex("02 00 09 FF 22 00 00 01 67") << false << QByteArray();
    QTest::newRow("CRC bytes swapped") << hex("02 00 09 FF 22 00 00 66 01") << false << QByteArray();
    QTest::newRow("payload byte changed") << hex("02 00 09 FF 22 00 01 01 66") << false << QByteArray();
    // A length of 5 would leave a payload of 5 - 6 = -1 bytes, and the shorter ones do not even
    // reach the CRC, so the length must be tested before anything is read or copied by it.
    QTest::newRow("length 5") << hex("02 00 05 FF FF") << false << QByteArray();
    QTest::newRow("length 2") << hex("02 00 02") << false << QByteArray();
    QTest::newRow("length 0") << hex("02 00 00") << false << QByteArray();
}

void TestFrame::checkFrame()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, sound);
    QFETCH(QByteArray, payload);

    const auto in = exactCopy(frame);
    char out[Frame::MaxSize];
    // The fill pattern and the -1 below are set before the call so that a refused frame can be
    // shown to have written neither output.
    std::memset(out, 0x5A, sizeof out);
    int length = -1;

    QCOMPARE(::checkFrame(in.get(), out, &length), sound);
    if (sound) {
        QCOMPARE(length, payload.size());
        QCOMPARE(QByteArray(out, length), payload);
    } else {
        // Since no payload has a length of -1, any write to it is noticed. Of the output buffer
        // the first 16 bytes are compared.
        QCOMPARE(length, -1);
        QCOMPARE(QByteArray(out, 16), QByteArray(16, 0x5A));
    }
}

void TestFrame::hexDump_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    // A bar takes the place of the blank after the fourth byte and of the one before the last two
    // bytes. In nine bytes these are the places after the fourth and the seventh; in six they
    // coincide, which leaves one bar. The last byte keeps its blank.
    QTest::newRow("22 00 00 sent") << "EVT: >> " << hex("02 00 09 FF 22 00 00 01 66")
                                   << "EVT: >> 02 00 09 FF|22 00 00|01 66 ";
    QTest::newRow("empty payload: one bar") << "EVT: << " << hex("02 00 06 FF FF 61")
                                            << "EVT: << 02 00 06 FF|FF 61 ";
    QTest::newRow("one-byte payload") << QString() << hex("02 00 07 FF 41 48 06")
                                      << "02 00 07 FF|41|48 06 ";
    QTest::newRow("all digits upper case") << "x" << hex("02 00 0D FF 72 01 01 21 01 00 0A 04 EB")
                                           << "x02 00 0D FF|72 01 01 21 01 00 0A|04 EB ";
    // Dumps too short for a bar: without bytes only the prefix remains, and a single byte gives
    // its two digits and a blank.
    QTest::newRow("no bytes") << "EVT: << " << QByteArray() << "EVT: << ";
    QTest::newRow("one byte") << QString() << hex("AB") << "AB ";
}

void TestFrame::hexDump()
{
    QFETCH(QString, prefix);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    const auto in = exactCopy(bytes);
    QCOMPARE(::hexDump(prefix, in.get(), bytes.size()), expected);
}

void TestFrame::byteToHex_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("expected");

    QTest::newRow("00") << 0x00 << "00";
    QTest::newRow("0A") << 0x0A << "0A";
    QTest::newRow("A0") << 0xA0 << "A0";
    QTest::newRow("7F") << 0x7F << "7F";
    // From 80 on the top bit is set. Widened as a negative signed value such a byte would turn
    // into FFFFFF80, so these rows show that just two digits come out.
    QTest::newRow("80") << 0x80 << "80";
    QTest::newRow("E9") << 0xE9 << "E9";
    QTest::newRow("FF") << 0xFF << "FF";
}

void TestFrame::byteToHex()
{
    QFETCH(int, byte);
    QFETCH(QString, expected);

    QCOMPARE(::byteToHex(static_cast<unsigned char>(byte)), expected);
}

void TestFrame::byteOrder16_data()
{
    QTest::addColumn<quint16>("value");
    QTest::addColumn<QByteArray>("bigEndian");
    QTest::addColumn<QByteArray>("littleEndian");

    // 0000 and FFFF look alike in both byte orders; it takes rows such as 1234 to tell a swapped
    // pair of functions.
    QTest::newRow("0000") << quint16(0x0000) << hex("00 00") << hex("00 00");
    QTest::newRow("0006") << quint16(0x0006) << hex("00 06") << hex("06 00");
    QTest::newRow("1234") << quint16(0x1234) << hex("12 34") << hex("34 12");
    QTest::newRow("1FA0 (8096)") << quint16(8096) << hex("1F A0") << hex("A0 1F");
    QTest::newRow("FF00") << quint16(0xFF00) << hex("FF 00") << hex("00 FF");
    QTest::newRow("FFFF") << quint16(0xFFFF) << hex("FF FF") << hex("FF FF");
}

void TestFrame::byteOrder16()
{
    QFETCH(quint16, value);
    QFETCH(QByteArray, bigEndian);
    QFETCH(QByteArray, littleEndian);

    using Put = void (*)(quint16, char *&);
    using Get = quint16 (*)(const unsigned char *&);
    // Pairs the writer and the reader of each byte order with its expected bytes, so both orders
    // pass through the same checks below.
    const struct {
        Put put;
        Get get;
        QByteArray bytes;
    } orders[] = { { putBigEndian16, getBigEndian16, bigEndian },
                   { putLittleEndian16, getLittleEndian16, littleEndian } };
    for (const auto &order : orders) {
        // The value is written between two guard bytes: 1234 in big-endian order must give 11 12
        // 34 11. The cursor is passed by reference and must move on by exactly two, which lets
        // calls follow one another.
        char written[4] = { 0x11, 0x11, 0x11, 0x11 };
        char *writeCursor = written + 1;
        order.put(value, writeCursor);
        QVERIFY(writeCursor == written + 3);
        QCOMPARE(QByteArray(written, 4), char(0x11) + order.bytes + char(0x11));

        // Reading starts from the listed bytes rather than from what was just written, so an error
        // shared by writer and reader cannot cancel itself out.
        const auto in = exactCopy(order.bytes);
        const unsigned char *readCursor = reinterpret_cast<const unsigned char *>(in.get());
        QCOMPARE(order.get(readCursor), value);
        QVERIFY(readCursor == reinterpret_cast<const unsigned char *>(in.get()) + 2);
    }
}

void TestFrame::checkFrameHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<int>("length");

    // The row name doubles as the header, so it must consist of the hex bytes alone. Storing the
    // verdict as an int makes a metatype declaration for the enum unnecessary.
    const auto row = [](const char *name, FrameHeader verdict, int length) {
        QTest::newRow(name) << hex(name) << int(verdict) << length;
    };
    // Both ends of the range 6 to 8096 are accepted: 1F A0 is 31 * 256 + 160 = 8096, and 1F A1 is
    // one too many.
    row("02 00 06", FrameHeader::Ok, 6);
    row("02 1F A0", FrameHeader::Ok, 8096);
    row("02 00 05", FrameHeader::TooShort, 5);
    row("02 00 00", FrameHeader::TooShort, 0);
    row("02 1F A1", FrameHeader::TooLong, 8097);
    row("02 FF FF", FrameHeader::TooLong, 65535);
    row("03 00 09", FrameHeader::BadStartByte, 9);
    // The start byte is looked at first.
    row("00 00 00", FrameHeader::BadStartByte, 0);
}

void TestFrame::checkFrameHeader()
{
    QFETCH(QByteArray, header);
    QFETCH(int, verdict);
    QFETCH(int, length);

    const auto in = exactCopy(header);
    // The length is reported whatever the verdict, so -1 must not survive any row: "03 00 09"
    // gives BadStartByte together with 9.
    int declared = -1;
    QCOMPARE(int(::checkFrameHeader(in.get(), &declared)), verdict);
    QCOMPARE(declared, length);
}

OVD_TEST_GUILESS_MAIN(TestFrame)
#include "tst_frame.moc"
