/*
 * Checks the two lines that a scanner event is written as, one for people and one in JSON,
 * character by character against expected text. Rows build an event from a common base with a
 * fixed UTC time, change what matters to them and name the UTC offset to format with. Further
 * tests cover the escaping of scanned text, the wording of answer frames and the lookup of the
 * local offset across a change to summer time. That last test alters the process's TZ and has to
 * put it back.
 */
#include "protocol/eventformat.h"
#include "stores/scannerevent.h"
#include "support/testmain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <ctime>

// Lets an event travel through a test table's column and QFETCH. It has to stand outside any
// namespace and before the first use.
Q_DECLARE_METATYPE(ScannerEvent)

namespace {

// Answer frames with their CRCs, as a scanner receives them.
const QByteArray GreenLed = QByteArray::fromHex("02000DFF7201012101000A04EB");
const QByteArray RedLedAndBuzzer = QByteArray::fromHex("020011FF720102220700144101001470E4");

// Sets the fields that come from the scan and the time, 13:07:05.042 UTC; peer, answer and result
// keep their defaults, which a row overrides as needed. The 42 ms show that milliseconds are
// padded to three digits.
ScannerEvent scannerEvent(const QString &scannerId, const QString &uidType, const QString &uid,
                   const QString &buttons, const QString &action)
{
    ScannerEvent e;
    e.scannerId = scannerId;
    e.uidType = uidType;
    e.uid = uid;
    e.buttons = buttons;
    e.actionText = action;
    e.received = QDateTime(QDate(2016, 3, 7), QTime(13, 7, 5, 42), Qt::UTC);
    return e;
}

} // namespace

class TestEventFormat : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void readableLineEscapes_data();
    void readableLineEscapes();
    void answerInWords_data();
    void answerInWords();
    void localOffsetAcrossSummerTime();
};

void TestEventFormat::lines_data()
{
    QTest::addColumn<ScannerEvent>("event");
    QTest::addColumn<int>("utcOffset");
    QTest::addColumn<QString>("readable");
    QTest::addColumn<QByteArray>("json");

    // The trailing blank in "Trigger " is deliberate: both lines must show the buttons without it.
    ScannerEvent sent = scannerEvent("SC01", "Barcode", "1234", "Trigger ", "Ok");
    sent.peer = QHostAddress(QStringLiteral("127.0.0.1"));
    sent.peerPort = 50432;
    sent.answer = GreenLed;
    sent.answerSent = true;
    // `result` is not set here, so the row also pins the default, "answered". The peer appears in
    // the JSON but not in the readable line, which shows it for failures.
    QTest::newRow("barcode, answered, one hour east")
        << sent << 3600
        << "2016-03-07 14:07:05.042 SC01 Barcode 1234 [Trigger] \"Ok\" -> LED-Green permanent 1.0 s"
        << QByteArray(R"({"time":"2016-03-07T14:07:05.042+01:00","peer":"127.0.0.1:50432",)"
                      R"("scanner_id":"SC01","uid_type":"Barcode","uid":"1234","buttons":"Trigger",)"
                      R"("action":"Ok","answer":"02000DFF7201012101000A04EB","answer_sent":true,"result":"answered"})");

    ScannerEvent lost = scannerEvent("S1", "EPC+TID", "E2001234", "Left Right ", "Bad Tag");
    lost.peer = QHostAddress(QStringLiteral("::1"));
    lost.peerPort = 7;
    lost.answer = RedLedAndBuzzer;
    lost.result = EventResult::NotSent;
    // 13:07 less 13 h 30 min is 23:37 on the day before, so the date has to move along with the
    // time. In the JSON the IPv6 address stands in brackets, to keep its colons apart from the
    // port's.
    QTest::newRow("IPv6 peer, answer not sent, west of UTC across midnight")
        << lost << -(13 * 3600 + 30 * 60)
        << "2016-03-06 23:37:05.042 S1 EPC+TID E2001234 [Left Right] \"Bad Tag\" -> answer not sent "
           "(connection lost): LED-Red blink 4 2.0 s, BUZZ permanent 2.0 s"
        << QByteArray(R"({"time":"2016-03-06T23:37:05.042-13:30","peer":"[::1]:7",)"
                      R"("scanner_id":"S1","uid_type":"EPC+TID","uid":"E2001234","buttons":"Left Right",)"
                      R"("action":"Bad Tag","answer":"020011FF720102220700144101001470E4","answer_sent":false,)"
                      R"("result":"not_sent"})");

    ScannerEvent silent = scannerEvent("", "", "", "", "");
    silent.peer = QHostAddress(QStringLiteral("::ffff:10.0.0.5"));
    silent.peerPort = 20000;
    silent.result = EventResult::NoOutput;
    // Empty fields keep their separators, hence the four blanks in front of "[]". An offset of 0
    // is written as "Z", and an IPv4 address mapped into IPv6 is shown in its plain form.
    QTest::newRow("empty fields, no output part, IPv4-mapped peer, UTC")
        << silent << 0 << "2016-03-07 13:07:05.042    [] \"\" -> no answer (the action has no output part)"
        << QByteArray(R"({"time":"2016-03-07T13:07:05.042Z","peer":"10.0.0.5:20000",)"
                      R"("scanner_id":"","uid_type":"","uid":"","buttons":"","action":"",)"
                      R"("answer":"","answer_sent":false,"result":"no_output"})");

    // A failure has only its peer, its time and its reason for sure; the
    // members at their usual value stay out of the JSON.
    ScannerEvent crc = scannerEvent("", "", "", "", "");
    crc.peer = QHostAddress(QStringLiteral("192.0.2.7"));
    crc.peerPort = 50123;
    crc.result = EventResult::BadFrame;
    crc.detail = QStringLiteral("CRC error");
    QTest::newRow("one bad frame") << crc << 0 << "2016-03-07 13:07:05.042 192.0.2.7:50123 failed: bad_frame (CRC error)"
        << QByteArray(R"({"time":"2016-03-07T13:07:05.042Z","peer":"192.0.2.7:50123",)"
                      R"("scanner_id":"","uid_type":"","uid":"","buttons":"","action":"",)"
                      R"("answer":"","answer_sent":false,"result":"bad_frame","detail":"CRC error"})");
    // Copies the row above and so shares its peer and time. "exchanges" appears here because it
    // was set to 40; the single failure above leaves it out of both lines.
    ScannerEvent flood = crc;
    flood.result = EventResult::Refused;
    flood.detail = QStringLiteral("not in Listen.AllowFrom, connection closed");
    flood.exchanges = 40;
    QTest::newRow("summary of 40 refused")
        << flood << 0
        << "2016-03-07 13:07:05.042 192.0.2.7:50123 failed: refused (not in Listen.AllowFrom, connection closed), "
           "40 exchanges"
        << QByteArray(R"({"time":"2016-03-07T13:07:05.042Z","peer":"192.0.2.7:50123",)"
                      R"("scanner_id":"","uid_type":"","uid":"","buttons":"","action":"",)"
                      R"("answer":"","answer_sent":false,"result":"refused",)"
                      R"("detail":"not in Listen.AllowFrom, connection closed","exchanges":40})");

    // Scanned text is the scanner's to choose: quotes, backslashes, line
    // breaks and '%' sequences must neither break the line nor the JSON.
    ScannerEvent odd = scannerEvent(QStringLiteral("Dock \"3\"\\"), "Barcode",
                             QStringLiteral("a\nb\tc\x01\b\f%1"), "None", QStringLiteral("Stra\u00dfe"));
    odd.answer = GreenLed;
    odd.answerSent = true;
    QTest::newRow("quotes, backslash, controls (JSON's short escapes), non-ASCII, no peer")
        << odd << 0
        << QStringLiteral("2016-03-07 13:07:05.042 Dock \"3\"\\\\ Barcode a\\x0Ab\\x09c\\x01\\x08\\x0C%1 [None] "
                          "\"Stra\u00dfe\" -> LED-Green permanent 1.0 s")
        << QByteArray(R"({"time":"2016-03-07T13:07:05.042Z","peer":"",)"
                      R"("scanner_id":"Dock \"3\"\\","uid_type":"Barcode","uid":"a\nb\tc\u0001\b\f%1",)"
                      R"("buttons":"None","action":"Stra)" "\xC3\x9F" R"(e",)"
                      R"("answer":"02000DFF7201012101000A04EB","answer_sent":true,"result":"answered"})");
}

void TestEventFormat::readableLineEscapes_data()
{
    QTest::addColumn<QString>("scannerId");
    QTest::addColumn<QString>("shown");

    QTest::newRow("C1 controls: CSI and NEL") << QStringLiteral("a\u009B2Jb\u0085c") << "a\\x9B2Jb\\x85c";
    QTest::newRow("bidi override and isolate")
        << QStringLiteral("\u202Egpj.exe\u2066x\u2069") << "\\u202Egpj.exe\\u2066x\\u2069";
    // The doubled backslash keeps text that merely looks like an escape apart from a real line
    // break, which is shown with a single one.
    QTest::newRow("a written \\x0A is not a line break") << QStringLiteral("a\\x0A") << "a\\\\x0A";
    QTest::newRow("DEL and the last C1") << QStringLiteral("\u007F\u009F") << "\\x7F\\x9F";
    // Neighbours of the escaped ranges: U+00A0 follows the last C1 control, U+2029 precedes U+202A
    // and U+206A follows U+2069.
    QTest::newRow("next to the escaped ranges stays") << QStringLiteral("\u00A0\u2029\u206A") << "\u00A0\u2029\u206A";
}

// Only what a scanner sends is escaped: the rest of the line is the program's.
void TestEventFormat::readableLineEscapes()
{
    QFETCH(QString, scannerId);
    QFETCH(QString, shown);

    const ScannerEvent event = scannerEvent(scannerId, "Barcode", "1", "", "");
    const QString line = EventFormat(0).readableLine(event);
    // Split at blanks, the date is field 0, the time 1 and the scanner ID 2. An ID with a blank in
    // it would be cut here, so the rows must do without.
    QCOMPARE(line.section(QLatin1Char(' '), 2, 2), shown);
}

void TestEventFormat::lines()
{
    QFETCH(ScannerEvent, event);
    QFETCH(int, utcOffset);
    QFETCH(QString, readable);
    QFETCH(QByteArray, json);

    const EventFormat format(utcOffset);
    QCOMPARE(format.readableLine(event), readable);
    QCOMPARE(format.jsonLine(event), json);

    // Any JSON reader takes it, with the values as they were.
    QJsonParseError error;
    // Parses the expected text, which the comparison above has shown to equal the output, so the
    // table itself is checked as valid JSON as well.
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(object.value("scanner_id").toString(), event.scannerId);
    QCOMPARE(object.value("uid").toString(), event.uid);
    QCOMPARE(object.value("action").toString(), event.actionText);
    QCOMPARE(object.value("answer_sent").toBool(), event.answerSent);
    // Compares instants: whatever offset the time was written with, converting back to UTC must
    // give the original to the millisecond.
    QCOMPARE(QDateTime::fromString(object.value("time").toString(), Qt::ISODateWithMs).toUTC(),
             event.received);
}

void TestEventFormat::answerInWords_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("words");

    // Durations count tenths of a second: 0x0032 is 50 and reads 5.0 s, 0xFFFF is 65535 and reads
    // 6553.5 s. A state without a name is shown as its hex value, 0x17, so that nothing is lost.
    QTest::newRow("vibrator, lock, unknown state, longest duration")
        << QByteArray::fromHex("020015FF720103610300326101FFFFE11700010000")
        << "VIBR blink 8 5.0 s, VIBR permanent 6553.5 s, LOCK 0x17 0.1 s";
    // The count announces two records but the frame holds one. The whole frame is then shown as
    // hex, without the words for the record that is there.
    QTest::newRow("count beyond the frame: hex")
        << QByteArray::fromHex("02000DFF7201022101000A04EB") << "02000DFF7201022101000A04EB";
    QTest::newRow("not an output command: hex")
        << QByteArray::fromHex("020008FF09019CE5") << "020008FF09019CE5";
    QTest::newRow("shorter than a frame") << QByteArray::fromHex("0200") << "0200";
    QTest::newRow("no records") << QByteArray::fromHex("020009FF7201000000") << "no outputs";
}

void TestEventFormat::answerInWords()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, words);
    QCOMPARE(EventFormat::answerInWords(frame), words);
}

// The local offset is looked up once per quarter hour; the change to summer
// time, on a quarter hour, must still show at once. A POSIX rule in TZ needs
// no time zone files.
void TestEventFormat::localOffsetAcrossSummerTime()
{
#ifdef Q_OS_WIN
    QSKIP("Windows' C runtime reads no POSIX rule from TZ, and Qt takes the zone from Windows");
#endif
    // Read before the change, so that the old value can be put back at the end.
    const QByteArray oldTz = qgetenv("TZ");
    // One hour east of UTC, two in summer, which starts on the last Sunday of March. In 2016 that
    // is the 27th, and the clocks change at 01:00 UTC.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // The C library takes up a changed TZ for certain only when told to.
    tzset();
    // Created without an offset, so it looks up the local one, and only after TZ is set. One
    // object serves all three times, because a remembered offset is what the test is after.
    const EventFormat format;
    ScannerEvent event = scannerEvent("S", "Barcode", "1", "", "Ok");
    QStringList times;
    // The last millisecond before the change, the change itself, then back again: the offset
    // remembered for summer time must not be used for an earlier event.
    for (const QTime &utc : { QTime(0, 59, 59, 999), QTime(1, 0), QTime(0, 59, 59, 999) }) {
        event.received = QDateTime(QDate(2016, 3, 27), utc, Qt::UTC);
        times.append(QJsonDocument::fromJson(format.jsonLine(event)).object().value("time").toString());
        // 23 characters are the date, a blank and the time with its milliseconds.
        times.append(format.readableLine(event).left(23));
    }
    // A null value means that TZ was not set at all, which is not the same as set to nothing, so
    // it is removed again.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    // The old zone is back before the comparison, because a failing QCOMPARE returns at once and
    // would leave the changed TZ to whatever runs next.
    tzset();
    QCOMPARE(times, (QStringList{ "2016-03-27T01:59:59.999+01:00", "2016-03-27 01:59:59.999",
                                  "2016-03-27T03:00:00.000+02:00", "2016-03-27 03:00:00.000",
                                  "2016-03-27T01:59:59.999+01:00", "2016-03-27 01:59:59.999" }));
}

OVD_TEST_GUILESS_MAIN(TestEventFormat)
#include "tst_eventformat.moc"
