/*
 * Checks a Wireshark dissector by letting tshark print its fields for captures and comparing them
 * with expected text. The case tables feed initTestCase(), which writes one TCP conversation per
 * case into a single capture and dissects it once; the table-driven tests then look up their case
 * by index, which must equal the stream number. Further tests start the server, the scanner
 * simulator and the log converter as separate programs and examine the captures and messages they
 * produce. The tests share a temporary directory, the result of that one large dissection, and a
 * server process that cleanup() stops.
 */
#include "tools/wireshark/pcapfile.h"
#include "support/referenceframe.h"
#include "tools/wireshark/tcpconversation.h"
#include "support/testmain.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

namespace {

using Fields = QMap<QString, QString>;

// The text of Wireshark's Info column, in which the dissector sums up each packet; most cases
// compare this field first.
const QString Info = QStringLiteral("_ws.col.Info");
// The expert message of a packet. An expected value of "" demands that the dissector raised no
// complaint; dissect() also searches this field for Lua errors.
const QString Expert = QStringLiteral("_ws.expert.message");

// What one side sends at once. Frame borders need not match segment borders, which is what the
// reassembly cases play with.
struct Segment
{
    // True sends from the client end of the conversation, false from the server end.
    bool toServer = true;
    QByteArray bytes;
};

// One TCP conversation and the fields of each packet that shows the protocol.
struct DissectionCase
{
    // Must equal a string passed to casesOf(). A case of another group would still be dissected
    // but no test would look at it.
    QString group;
    QString name;
    QVector<Segment> segments;
    // One entry per packet whose protocol column names the dissector, in capture order. Fields
    // left out of an entry are not compared; an empty vector demands that the dissector claims
    // nothing in the stream.
    QVector<Fields> shown;
    // With this default the dissector takes the stream by port. Cases that set another port depend
    // on the heuristic.
    quint16 serverPort = 20002;
    bool ipv6 = false;
};

// Blanks and bars are for the reader alone: "02 00|1E" gives the three bytes 02 00 1E.
// QByteArray::fromHex() skips characters that are not hex digits, so a typing error yields wrong
// bytes here, not a failure.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', "").replace('|', ""));
}

Segment fromScanner(const QByteArray &bytes)
{
    return { true, bytes };
}

Segment fromServer(const QByteArray &bytes)
{
    return { false, bytes };
}

// Takes the payload from the command byte on; the frame adds six bytes around it: start, two
// length bytes, FF and two CRC bytes. A payload of 11 bytes thus becomes a frame whose length
// field says 17.
QByteArray framed(const char *payload)
{
    return ReferenceFrame::frame(hex(payload));
}

// For expected text outside ASCII, written as escaped UTF-8 bytes so that the source file's
// encoding does not matter. A literal is split after an escape when the next letter is a hex
// digit, or the compiler would read it as part of the escape.
QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// Length 00 1E is 30, high byte first and counting the whole frame, while the CRC stands low byte
// first: 93 E2 reads as 0xE293. Several tests cut, damage or resend these bytes, so changing them
// changes expectations throughout.
const QByteArray readmeNotification =
    hex("02 00 1E FF 22 00 81 05 00 00 00 00 C2 00 05 31 20 32 33 34 01 00 00 04 53 43 30 31 93 E2");
// Length 00 0D is 13. One record follows: output 21, state 01, duration 00 0A, which is 10 tenths
// of a second and shows as 1.0 s.
const QByteArray readmeOutput = hex("02 00 0D FF 72 01 01 21 01 00 0A 04 EB");

// After command, a zero byte, two flag bytes and two 16-bit values come the blocks the flags
// announce, in the order UID, data, buttons, hardware address, scanner ID. In the first flag byte
// 01 means UID, 02 data and 80 that the second byte counts; there 01 means buttons, 02 hardware
// address and 04 scanner ID. So 81 05 announces UID, buttons and scanner ID. Barcodes are read as
// UTF-8 if valid, otherwise as Latin-1: C0 AF becomes two characters.
QVector<DissectionCase> notificationCases()
{
    return {
        { "notification", "worked example: SC01, barcode 1 234, trigger",
          { fromScanner(readmeNotification) },
          { { { Info, "SC01 Barcode 1234 Trigger" },
              { "orvikdemo.start", "0x02" }, { "orvikdemo.length", "30" },
              { "orvikdemo.fixed", "0xff" }, { "orvikdemo.command", "0x22" },
              { "orvikdemo.flags1", "0x81" }, { "orvikdemo.flags1.uid", "1" },
              { "orvikdemo.flags1.data", "0" }, { "orvikdemo.flags1.flags2", "1" },
              { "orvikdemo.flags2", "0x05" }, { "orvikdemo.flags2.buttons", "1" },
              { "orvikdemo.flags2.hw_address", "0" }, { "orvikdemo.flags2.scanner_id", "1" },
              { "orvikdemo.uid.type", "0xc2" }, { "orvikdemo.uid.kind", "Barcode" },
              { "orvikdemo.uid", "1234" }, { "orvikdemo.scanner_id", "SC01" },
              { "orvikdemo.buttons.names", "Trigger" },
              { "orvikdemo.crc", "0xe293" }, { "orvikdemo.crc.status", "1" }, { Expert, "" } } } },
        { "notification", "simulator example: EPC 12 34 56 from Gate-1",
          { fromScanner(hex("02 00 1E FF|22 00 81 05 00 00 00 00 84 01 03 12 34 56 01 00 00 06 "
                            "47 61 74 65 2D 31|AB AD")) },
          { { { Info, "Gate-1 EPC 123456 Trigger" }, { "orvikdemo.uid.kind", "EPC" },
              { "orvikdemo.crc.status", "1" } } } },
        { "notification", "EPC with TID: sub-type 2",
          { fromScanner(framed("22 00 01 00 00 00 00 84 02 02 E2 0F")) },
          { { { Info, "EPC+TID E20F" }, { "orvikdemo.uid.subtype", "2" } } } },
        { "notification", "unknown UID type: hex",
          { fromScanner(framed("22 00 01 00 00 00 00 99 07 02 0A BC")) },
          { { { Info, "Unknown 0ABC" }, { "orvikdemo.uid.type", "0x99" } } } },
        { "notification", "barcode in UTF-8",
          { fromScanner(framed("22 00 01 00 00 00 00 C2 00 07 53 74 72 61 C3 9F 65")) },
          { { { "orvikdemo.uid", utf8("Stra\xC3\x9F" "e") } } } },
        { "notification", "barcode of four-byte UTF-8",
          { fromScanner(framed("22 00 01 00 00 00 00 C2 00 04 F0 9F 98 80")) },
          { { { "orvikdemo.uid", utf8("\xF0\x9F\x98\x80") } } } },
        { "notification", "barcode lone E9: Latin-1",
          { fromScanner(framed("22 00 01 00 00 00 00 C2 00 01 E9")) },
          { { { "orvikdemo.uid", utf8("\xC3\xA9") } } } },
        { "notification", "barcode overlong C0 AF: Latin-1",
          { fromScanner(framed("22 00 01 00 00 00 00 C2 00 02 C0 AF")) },
          { { { "orvikdemo.uid", utf8("\xC3\x80\xC2\xAF") } } } },
        { "notification", "barcode with a UTF-16 surrogate ED A0 A0: Latin-1",
          { fromScanner(framed("22 00 01 00 00 00 00 C2 00 03 ED A0 A0")) },
          { { { "orvikdemo.uid", utf8("\xC3\xAD\xC2\xA0\xC2\xA0") } } } },
        { "notification", "barcode white space dropped",
          { fromScanner(framed("22 00 01 00 00 00 00 C2 00 09 09 41 0D 0A 42 0B 0C 20 43")) },
          { { { "orvikdemo.uid", "ABC" }, { "orvikdemo.uid.bytes", "09 41 0d 0a 42 0b 0c 20 43" } } } },
        { "notification", "scanner ID keeps its blank, Latin-1",
          { fromScanner(framed("22 00 80 04 00 00 00 00 00 03 41 20 FC")) },
          { { { "orvikdemo.scanner_id", utf8("A \xC3\xBC") }, { Info, utf8("A \xC3\xBC") } } } },
        { "notification", "every block: data, buttons, hardware address",
          { fromScanner(framed("22 00 83 07 12 34 AB CD 84 01 01 12 00 02 7F AA BB 07 00 "
                               "00 11 22 33 44 55 00 02 53 31")) },
          { { { Info, "S1 EPC 12 Trigger Left Right" },
              { "orvikdemo.flags1.data", "1" }, { "orvikdemo.flags2.hw_address", "1" },
              { "orvikdemo.value1", "0x1234" }, { "orvikdemo.value2", "0xabcd" },
              { "orvikdemo.data.count", "2" }, { "orvikdemo.data", "aa bb" },
              { "orvikdemo.buttons.trigger", "1" }, { "orvikdemo.buttons.left", "1" },
              { "orvikdemo.buttons.right", "1" },
              { "orvikdemo.hw_address", "00:11:22:33:44:55" }, { Expert, "" } } } },
        { "notification", "buttons block, none pressed",
          { fromScanner(framed("22 00 80 01 00 00 00 00 00 00")) },
          { { { "orvikdemo.buttons.names", "None" }, { "orvikdemo.buttons.trigger", "0" } } } },
        { "notification", "no blocks at all",
          { fromScanner(framed("22 00 00 00 00 00 00")) },
          { { { Info, "Event notification without fields" }, { Expert, "" } } } },
    };
}

// After 72 01 and a record count, each record takes four bytes: output, state and a duration in
// tenths of a second, high byte first. 61 01 11 70 is VIBR, permanent, 0x1170 = 4464, so 446.4 s.
// A field that occurs in several records is expected as one comma-separated value, because
// dissect() asks tshark for all occurrences.
QVector<DissectionCase> outputCases()
{
    return {
        { "output", "worked example: Ok_LED-Green,0,10",
          { fromServer(readmeOutput) },
          { { { Info, "LED-Green permanent 1.0 s" }, { "orvikdemo.command", "0x72" },
              { "orvikdemo.output_command.count", "1" }, { "orvikdemo.output", "0x21" },
              { "orvikdemo.state", "0x01" }, { "orvikdemo.duration", "10" },
              { "orvikdemo.crc", "0xeb04" }, { "orvikdemo.crc.status", "1" } } } },
        { "output", "Bad Tag: red blink 4 and buzzer",
          { fromServer(framed("72 01 02 22 07 00 14 41 01 00 14")) },
          { { { Info, "LED-Red blink 4 2.0 s, BUZZ permanent 2.0 s" },
              { "orvikdemo.output", "0x22,0x41" }, { "orvikdemo.state", "0x07,0x01" } } } },
        { "output", "every kind and state, codes without a word in hex",
          { fromServer(framed("72 01 08 23 0F 00 05 24 0B 00 0F 41 03 00 00 61 01 11 70 "
                              "E1 07 00 01 21 01 FF FF 25 02 00 01 22 0D 00 64")) },
          { { { Info, "LED-Blue blink 1 0.5 s, LED-Yellow blink 2 1.5 s, BUZZ blink 8 0.0 s, "
                      "VIBR permanent 446.4 s, LOCK blink 4 0.1 s, "
                      "LED-Green permanent 6553.5 s, 0x25 0x02 0.1 s, LED-Red 0x0D 10.0 s" },
              { "orvikdemo.duration", "5,15,0,4464,1,65535,1,100" }, { Expert, "" } } } },
        { "output", "no records",
          { fromServer(framed("72 01 00")) },
          { { { Info, "No outputs" }, { "orvikdemo.output_command.count", "0" } } } },
    };
}

// A packet counts as shown when it completes a frame; the segments before it stay plain TCP. Three
// segments holding one frame therefore expect one entry, and two frames in one segment also expect
// one, with both texts joined by a bar.
QVector<DissectionCase> reassemblyCases()
{
    // 17 bytes long. Behind the 30 bytes of the first notification it gives the cuts 5, 25 + 2 and
    // 15: the second segment completes the first frame, the third completes this one.
    const QByteArray epc = framed("22 00 01 00 00 00 00 84 01 01 12");
    // The largest frame: 8090 payload bytes, 8080 of them data.
    const QByteArray largest = ReferenceFrame::frame(hex("22 00 02 00 00 00 00 1F 90 00")
                                                     + ReferenceFrame::pattern(8080));
    // The answer's first segment is too short for the heuristic: only the
    // conversation it claimed brings it to the dissector.
    DissectionCase heuristic{ "reassembly", "heuristic on another port, answer in two segments",
                              { fromScanner(readmeNotification), fromServer(readmeOutput.left(2)),
                                fromServer(readmeOutput.mid(2)) },
                              { { { Info, "SC01 Barcode 1234 Trigger" } },
                                { { Info, "LED-Green permanent 1.0 s" } } } };
    // Off the default port, so the port registration cannot bring the stream to the dissector and
    // the bytes themselves must be recognised.
    heuristic.serverPort = 31234;
    DissectionCase declined{ "reassembly", "heuristic declines text on another port",
                             { fromScanner("GET / HTTP/1.0\r\n\r\n") }, {} };
    // The same port as the case before, so only the content makes the difference. With no expected
    // entries, checkCase() demands that the stream has no packet of the dissector.
    declined.serverPort = 31234;
    DissectionCase ipv6{ "reassembly", "IPv6 endpoints",
                         { fromScanner(readmeNotification), fromServer(readmeOutput) },
                         { { { Info, "SC01 Barcode 1234 Trigger" } },
                           { { Info, "LED-Green permanent 1.0 s" } } } };
    // The one case with IPv6 endpoints. madeUpTcpHeaders() relies on it too: it fails if every
    // packet of the capture is IPv4.
    ipv6.ipv6 = true;
    return {
        { "reassembly", "one frame over three segments",
          { fromScanner(readmeNotification.left(2)), fromScanner(readmeNotification.mid(2, 10)),
            fromScanner(readmeNotification.mid(12)) },
          { { { Info, "SC01 Barcode 1234 Trigger" }, { "tcp.segment.count", "3" },
              { "orvikdemo.crc.status", "1" } } } },
        { "reassembly", "two frames in one segment",
          { fromScanner(readmeNotification + epc) },
          { { { Info, "SC01 Barcode 1234 Trigger | EPC 12" }, { "orvikdemo.length", "30,17" },
              { "orvikdemo.crc.status", "1,1" } } } },
        { "reassembly", "frames cut across segments: 5 | 25 + 2 | 15",
          { fromScanner(readmeNotification.left(5)),
            fromScanner(readmeNotification.mid(5) + epc.left(2)), fromScanner(epc.mid(2)) },
          { { { Info, "SC01 Barcode 1234 Trigger" } }, { { Info, "EPC 12" } } } },
        { "reassembly", "length 8096 in two segments",
          { fromScanner(largest.left(4000)), fromScanner(largest.mid(4000)) },
          { { { "orvikdemo.length", "8096" }, { "orvikdemo.data.count", "8080" },
              { "orvikdemo.crc.status", "1" }, { Info, "Event notification without fields" } } } },
        heuristic,
        declined,
        ipv6,
    };
}

// Frames made by framed() carry a matching CRC, so what is wrong with them lies in the payload.
// The lengths sit right at the limits: a UID of 3 bytes with 2 left, a frame length of 5 where 6
// is the least, 8097 where 8096 is the most.
QVector<DissectionCase> faultCases()
{
    QByteArray badCrc = readmeNotification;
    // The last byte is the high half of the CRC, so 0xE293 turns into 0xE393 while the fields
    // still decode as before. Writing to the copy detaches it; readmeNotification keeps its bytes.
    badCrc[badCrc.size() - 1] = char(0xE3);
    return {
        { "fault", "CRC mismatch",
          { fromScanner(badCrc) },
          { { { Info, "SC01 Barcode 1234 Trigger [CRC error]" }, { "orvikdemo.crc", "0xe393" },
              { "orvikdemo.crc.calculated", "0xe293" }, { "orvikdemo.crc.status", "0" },
              { Expert, "CRC 0xE393, calculated 0xE293: the receiver drops the frame" } } } },
        { "fault", "worked frame 22 00 00: no room for the 16-bit values",
          { fromScanner(hex("02 00 09 FF 22 00 00 01 66")) },
          { { { Info, "Truncated event notification" }, { "orvikdemo.crc.status", "1" },
              { Expert, "Truncated event notification: 4 bytes for the two 16-bit values, "
                        "0 left; the server drops it" } } } },
        { "fault", "UID one byte longer than the frame",
          { fromScanner(framed("22 00 01 00 00 00 00 C2 00 03 31 32")) },
          { { { Info, "Truncated event notification" },
              { Expert, "Truncated event notification: 3 bytes for the UID, 2 left; "
                        "the server drops it" } } } },
        { "fault", "scanner ID one byte longer than the frame",
          { fromScanner(framed("22 00 80 04 00 00 00 00 00 03 53 43")) },
          { { { Info, "Truncated event notification" },
              { Expert, "Truncated event notification: 3 bytes for the scanner ID, 2 left; "
                        "the server drops it" } } } },
        { "fault", "worked frame without payload",
          { fromScanner(hex("02 00 06 FF FF 61")) },
          { { { Info, "Empty frame" }, { "orvikdemo.crc.status", "1" },
              { Expert, "Frame without payload" } } } },
        { "fault", "start byte 0x03",
          { fromScanner(hex("03 00 09 FF 22 00 00 01 66")) },
          { { { Info, "Start byte 0x03 instead of 0x02" },
              { Expert, "Start byte 0x03 instead of 0x02" } } } },
        { "fault", "length 5",
          { fromScanner(hex("02 00 05 FF 22")) },
          { { { Info, "Frame length 5 outside 6 to 8096" },
              { Expert, "Frame length 5 outside 6 to 8096" } } } },
        { "fault", "length 8097",
          { fromScanner(hex("02 1F A1 FF 22 00")) },
          { { { Info, "Frame length 8097 outside 6 to 8096" } } } },
        { "fault", "command 0x55 decoded as a notification",
          { fromScanner(framed("55 00 01 00 00 00 00 C2 00 01 41")) },
          { { { Info, "Barcode A" },
              { Expert, "Command 0x55: decoded as an event notification, as the server does" } } } },
        { "fault", "byte after the last field",
          { fromScanner(framed("22 00 00 00 00 00 00 AA")) },
          { { { Expert, "Bytes after the last field: 1 (the server ignores them)" } } } },
        { "fault", "output command short of its records",
          { fromServer(framed("72 01 02 21 01 00 0A")) },
          { { { Info, "LED-Green permanent 1.0 s, [truncated]" },
              { Expert, "2 records announced, 4 bytes hold 1" } } } },
    };
}

// The position in this joined list is the case's identity: initTestCase() writes conversations in
// this order and the data rows carry the same index. The list is built on the first call and stays
// unchanged, so references to its elements remain valid.
const QVector<DissectionCase> &allCases()
{
    static const QVector<DissectionCase> cases =
        notificationCases() + outputCases() + reassemblyCases() + faultCases();
    return cases;
}

struct ProgramRun
{
    // Meaningful only after runProgram() returned true.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end; false, with a warning why, if it did not end normally.
bool runProgram(const QString &program, const QStringList &arguments, ProgramRun &run,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Fails when the program is missing or cannot be executed; there is no exit status to read
    // then.
    if (!process.waitForStarted(30000)) {
        qWarning() << "cannot start" << program << process.errorString();
        return false;
    }
    // Waiting also takes in what the program prints, so long output does not fill the pipe and
    // stall it. A crash ends in the same branch as a run of more than two minutes.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        // Lets the killed process end before its last error output is read and the QProcess is
        // destroyed.
        process.waitForFinished();
        qWarning() << program << "did not end normally:" << process.readAllStandardError();
        return false;
    }
    // An exit code other than 0 is still a normal end and returns true. Callers compare the code
    // themselves, as some tests expect 64 or 1.
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return true;
}

// Packets with the dissector's name in the protocol column, grouped by TCP
// stream; segments still waiting for the rest of a frame show TCP there.
struct Dissection
{
    // Keyed by Wireshark's stream number and therefore walked in rising order. A stream in which
    // the dissector claimed nothing has no entry.
    QMap<int, QVector<Fields>> streams;
    // Every packet of the capture in file order, including the handshake and closing packets that
    // never reach the streams map.
    QVector<Fields> allPackets;
};

// Searches PATH; the result is empty if tshark is not there, which initTestCase() reports before
// anything else runs.
QString tsharkProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("tshark"));
}

} // namespace

class TestWireshark : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. If a check in it fails, Qt Test skips the test functions, so
    // they can rely on a filled result.
    void initTestCase();
    // Runs after every test function and every data row, also after a failed one.
    void cleanup();

    // Qt Test pairs each function with the one of the same name ending in _data. The four pairs
    // differ in nothing but the group, so each kind of case can be run by itself while the check
    // is shared.
    void notification_data() { casesOf(QStringLiteral("notification")); }
    void notification() { checkCase(); }
    void outputCommand_data() { casesOf(QStringLiteral("output")); }
    void outputCommand() { checkCase(); }
    void reassembly_data() { casesOf(QStringLiteral("reassembly")); }
    void reassembly() { checkCase(); }
    void faults_data() { casesOf(QStringLiteral("fault")); }
    void faults() { checkCase(); }
    void madeUpTcpHeaders();
    void otherPort_data();
    void otherPort();

    void realExchangeAndItsLog();
    void interleavedLog();
    void captureOptionErrors_data();
    void captureOptionErrors();
    void captureToSpecialFiles_data();
    void captureToSpecialFiles();

private:
    void casesOf(const QString &group);
    void checkCase();
    // Adds to the given result and does not clear it, so pass a fresh one. After false it may hold
    // the packets read up to the error.
    bool dissect(const QString &capture, const QStringList &fields, Dissection &dissection,
                 const QStringList &options = {});
    // All tests share one directory, so a file name used by two tests would let one see the
    // other's leftovers.
    QString path(const QString &name) const { return work.filePath(name); }

    // Declared before the server, hence destroyed after it: the directory with the server's
    // configuration and log outlives the process object.
    QTemporaryDir work;
    // Filled once by initTestCase() and only read afterwards; running tshark once for all cases
    // saves a program start per case.
    Dissection synthetic;
    // A member and not a local variable, because a failed QVERIFY returns from the test at once
    // and cleanup() must still be able to stop the process.
    std::unique_ptr<QProcess> server;
};

void TestWireshark::initTestCase()
{
    QVERIFY2(!tsharkProgram().isEmpty(), "tshark is not installed; scripts/install-deps.sh installs it");
    QVERIFY(work.isValid());

    // One conversation per case, one after another, so that Wireshark's
    // stream index is the case's index.
    QVector<CapturedPacket> packets;
    // The fixed part serves madeUpTcpHeaders(); the loop below adds the fields the cases name. A
    // field that is not requested would read as empty, fail where a value is expected and pass
    // unnoticed where "" is.
    QStringList fields = { Info, Expert, "orvikdemo.crc.status", "tcp.checksum.status",
                           "ip.checksum.status", "tcp.analysis.flags", "tcp.flags.syn",
                           "tcp.flags.fin" };
    // Microseconds since the epoch. It only ever grows, which keeps the packets of the whole
    // capture in time order.
    qint64 timeUs = 1700000000LL * 1000000;
    for (int i = 0; i < allCases().size(); ++i) {
        const DissectionCase &c = allCases().at(i);
        const QHostAddress client(c.ipv6 ? QStringLiteral("::1") : QStringLiteral("192.0.2.10"));
        const QHostAddress server(c.ipv6 ? QStringLiteral("::1") : QStringLiteral("192.0.2.1"));
        // A client port of its own for each case keeps Wireshark from joining two conversations
        // into one stream, which would shift the index of all later cases. The 16-bit port has
        // room for indexes up to 25535.
        TcpConversation conversation({ client, quint16(40000 + i) }, { server, c.serverPort });
        // The handshake gives even a case without dissected packets its stream number.
        conversation.open(timeUs);
        for (const Segment &segment : c.segments) {
            timeUs += 1000;
            conversation.send(segment.toServer ? TcpConversation::Client : TcpConversation::Server,
                              segment.bytes, timeUs);
        }
        // Closing comes one millisecond after the last segment. A case with three segments opens
        // at t, sends at t + 1, 2 and 3 ms and closes at t + 4 ms; the next case opens a second
        // later.
        conversation.close(TcpConversation::Server, timeUs += 1000);
        packets += conversation.packets();
        timeUs += 1000000;
        for (const Fields &shown : c.shown) {
            for (const QString &field : shown.keys()) {
                if (!fields.contains(field))
                    fields.append(field);
            }
        }
    }
    QString error;
    QVERIFY2(writePcapFile(path("synthetic.pcap"), packets, error), qPrintable(error));
    // The two preferences make Wireshark verify checksums; madeUpTcpHeaders() needs the resulting
    // status fields.
    QVERIFY(dissect(path("synthetic.pcap"), fields, synthetic,
                    { "-o", "tcp.check_checksum:TRUE", "-o", "ip.check_checksum:TRUE" }));
}

void TestWireshark::cleanup()
{
    // After a test that ran to its end the server has already stopped; this is for one that
    // returned early. Tests without a server leave the pointer null.
    if (server && server->state() != QProcess::NotRunning) {
        server->kill();
        server->waitForFinished(10000);
    }
    server.reset();
}

// The rows carry just the index, and the case's name becomes the row's label. The index counts
// over all groups, not within this one, as it must match the stream number.
void TestWireshark::casesOf(const QString &group)
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < allCases().size(); ++i) {
        if (allCases().at(i).group == group)
            QTest::newRow(qPrintable(allCases().at(i).name)) << i;
    }
}

void TestWireshark::checkCase()
{
    QFETCH(int, index);
    const DissectionCase &c = allCases().at(index);
    // For a stream without an entry value() returns an empty vector, which is the right result for
    // the case the heuristic declines.
    const QVector<Fields> shown = synthetic.streams.value(index);
    // Must come before the loop, which uses the packet number as an index into both lists.
    QCOMPARE(shown.size(), c.shown.size());
    for (int packet = 0; packet < shown.size(); ++packet) {
        for (auto expected = c.shown.at(packet).cbegin(); expected != c.shown.at(packet).cend();
             ++expected) {
            // tshark prints an absent field as empty, so an expected "" means that the packet does
            // not have the field.
            const QString actual = shown.at(packet).value(expected.key());
            // The three texts go into one arg() call so that a percent sign and digit inside a
            // field's value are not taken for a placeholder.
            QVERIFY2(actual == expected.value(),
                     qPrintable(QStringLiteral("packet %1, %2: '%3' instead of '%4'")
                                    .arg(packet + 1)
                                    .arg(expected.key(), actual, expected.value())));
        }
    }
}

// Checksums that Wireshark verifies, and sequence numbers and
// acknowledgements without a gap, a retransmission or a lost segment.
void TestWireshark::madeUpTcpHeaders()
{
    // Without packets the loop below would pass without having checked anything.
    QVERIFY(!synthetic.allPackets.isEmpty());
    int ipv4Packets = 0;
    for (const Fields &packet : synthetic.allPackets) {
        // Status 1 stands for a checksum that was verified and found right.
        QCOMPARE(packet.value("tcp.checksum.status"), QStringLiteral("1"));
        // Wireshark sets this field only when it has something to remark on the sequence, so it
        // must be empty.
        QCOMPARE(packet.value("tcp.analysis.flags"), QString());
        // The IPv6 header has no checksum, so its packets leave this field empty.
        if (!packet.value("ip.checksum.status").isEmpty()) {
            QCOMPARE(packet.value("ip.checksum.status"), QStringLiteral("1"));
            ++ipv4Packets;
        }
    }
    // Both kinds must occur, or one of the two header layouts would go untested.
    QVERIFY(ipv4Packets > 0 && ipv4Packets < synthetic.allPackets.size());
    const auto flagged = [this](const char *flag) {
        return std::count_if(synthetic.allPackets.cbegin(), synthetic.allPackets.cend(),
                             [flag](const Fields &packet) { return packet.value(flag) == "1"; });
    };
    // Each conversation has one SYN from either side and one FIN from either side. A missing
    // handshake or a repeated packet changes the sums.
    QCOMPARE(int(flagged("tcp.flags.syn")), 2 * allCases().size());
    QCOMPARE(int(flagged("tcp.flags.fin")), 2 * allCases().size());
}

void TestWireshark::otherPort_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("shown");

    // The control row: it shows that the two packets of the other rows come from the option and
    // not from some other way of finding the dissector.
    QTest::newRow("neither port nor heuristic") << QStringList() << 0;
    QTest::newRow("preference orvikdemo.port") << QStringList{ "-o", "orvikdemo.port:31234" } << 2;
    QTest::newRow("decode as") << QStringList{ "-d", "tcp.port==31234,orvikdemo" } << 2;
}

// Without the heuristic, a server on another port needs the port preference
// or Decode As.
void TestWireshark::otherPort()
{
    QFETCH(QStringList, options);
    QFETCH(int, shown);

    const QString capture = path("port31234.pcap");
    TcpConversation conversation({ QHostAddress("192.0.2.10"), 40000 },
                                 { QHostAddress("192.0.2.1"), 31234 });
    // Times are in microseconds: the answer follows the notification after 500 ms.
    conversation.open(0);
    conversation.send(TcpConversation::Client, readmeNotification, 1000);
    conversation.send(TcpConversation::Server, readmeOutput, 501000);
    conversation.close(TcpConversation::Server, 502000);
    QString error;
    QVERIFY2(writePcapFile(capture, conversation.packets(), error), qPrintable(error));
    Dissection dissection;
    // The heuristic would claim this port by itself, as a reassembly case shows, and the first row
    // would then find two packets instead of none.
    QVERIFY(dissect(capture, { Info }, dissection,
                    QStringList{ "--disable-heuristic", "orvikdemo_tcp" } + options));
    // Summed over the streams because in the first row there is not even one, so a first stream
    // cannot be asked for.
    int packets = 0;
    for (const QVector<Fields> &stream : dissection.streams)
        packets += stream.size();
    QCOMPARE(packets, shown);
}

// The simulator's capture of a real exchange with orvikdemo, and the same
// exchange turned back into a capture from the server's log.
void TestWireshark::realExchangeAndItsLog()
{
    QVERIFY(QDir().mkpath(path("config")));
    QFile ini(path("config/ovd.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The second half of the test converts the log that the server writes into this same
    // directory.
    ini.write("[General]\nLogging=true\n");
    // Writes out the buffered text before the server starts and reads it.
    ini.close();

    server = std::make_unique<QProcess>();
    // Port 0 leaves the choice to the system, so the test does not collide with a port in use; the
    // offscreen platform needs no display.
    server->start(QStringLiteral(OVD_SERVER_PROGRAM),
                  { "-platform", "offscreen", "--port", "0", "--address", "127.0.0.1",
                    "--config-dir", path("config") });
    QVERIFY2(server->waitForStarted(30000), qPrintable(server->errorString()));
    // Collects the output over several polls, since each read returns only what is new.
    QByteArray serverErr;
    quint16 port = 0;
    // The line end belongs to the pattern: output can arrive in pieces, and without it the first
    // digits of a port cut in the middle would match as a smaller number.
    const QRegularExpression listening(QStringLiteral("Listening on 127\\.0\\.0\\.1:(\\d+)\\n"));
    const auto listeningPort = [&]() {
        serverErr += server->readAllStandardError();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(serverErr));
        port = match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
        return port;
    };
    // Between attempts the macro runs the event loop, which is how new output of the server gets
    // into the QProcess.
    QTRY_VERIFY2_WITH_TIMEOUT(listeningPort() != 0, serverErr.constData(), 30000);

    ProgramRun scanner;
    // The barcode is given with a blank, which the dissector drops, so 1234 is expected below. The
    // simulator writes the capture itself while it talks to the server.
    QVERIFY(runProgram(QStringLiteral(OVD_SCANNER_PROGRAM),
                       { "--port", QString::number(port), "--barcode", "12 34", "--scanner-id",
                         "SC01", "--buttons", "trigger", "--pcap", path("scanner.pcap") },
                       scanner));
    QVERIFY2(scanner.exitCode == 0, qPrintable(scanner.err));

    // Any port: the heuristic finds the stream, tried first so that no
    // dissector registered for a random port gets it.
    const QStringList heuristicFirst = { "-o", "tcp.try_heuristic_first:TRUE",
                                         "-o", "tcp.check_checksum:TRUE" };
    const QStringList fields = { Info, "tcp.srcport", "tcp.dstport", "frame.time_relative",
                                 "tcp.checksum.status" };
    Dissection simulated;
    QVERIFY(dissect(path("scanner.pcap"), fields, simulated, heuristicFirst));
    QCOMPARE(simulated.streams.size(), 1);
    const QVector<Fields> exchange = simulated.streams.first();
    // The notification and the answer; the other packets of the conversation show plain TCP and
    // are found in allPackets only.
    QCOMPARE(exchange.size(), 2);
    QCOMPARE(exchange.at(0).value(Info), QStringLiteral("SC01 Barcode 1234 Trigger"));
    QCOMPARE(exchange.at(1).value(Info), QStringLiteral("LED-Red permanent 2.0 s"));
    QCOMPARE(exchange.at(0).value("tcp.dstport"), QString::number(port));
    // Relative time counts from the first packet of the capture, which comes before the
    // notification, so the pause of half a second is a lower limit.
    QVERIFY2(exchange.at(1).value("frame.time_relative").toDouble() >= 0.5,
             "the server pauses 500 ms before it answers");
    for (const Fields &packet : simulated.allPackets)
        QCOMPARE(packet.value("tcp.checksum.status"), QStringLiteral("1"));
    // Kept for the comparison with the second capture, whose port can only come from the log.
    const QString scannerPort = exchange.at(0).value("tcp.srcport");

    // Opens the file anew at each poll and returns an empty text while it does not exist yet.
    const auto logText = [this]() {
        QFile log(path("config/ovd.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    // The simulator can be done before the server has logged the end of the connection. Stopping
    // the server only after this line gives the converter a complete connection.
    QTRY_VERIFY2_WITH_TIMEOUT(logText().contains("EVT: Terminated"), qPrintable(logText()), 30000);
    // A request to quit, unlike the kill in cleanup(): exit code 0 shows that the server shuts
    // down in an orderly way.
    server->terminate();
    QVERIFY(server->waitForFinished(30000));
    QCOMPARE(server->exitCode(), 0);

    ProgramRun convert;
    QVERIFY(runProgram(QStringLiteral(OVD_LOG2PCAP_PROGRAM),
                       { path("config/ovd.log"), path("log.pcap") }, convert));
    QVERIFY2(convert.exitCode == 0, qPrintable(convert.err));
    QVERIFY2(convert.out.contains("1 connection as one stream each\n"), qPrintable(convert.out));

    Dissection logged;
    QVERIFY(dissect(path("log.pcap"), fields, logged, heuristicFirst));
    QCOMPARE(logged.streams.size(), 1);
    // The same two packets, texts and ports as in the simulator's capture are expected, although
    // this one was rebuilt from text lines.
    const QVector<Fields> fromLog = logged.streams.first();
    QCOMPARE(fromLog.size(), 2);
    QCOMPARE(fromLog.at(0).value(Info), QStringLiteral("SC01 Barcode 1234 Trigger"));
    QCOMPARE(fromLog.at(1).value(Info), QStringLiteral("LED-Red permanent 2.0 s"));
    QCOMPARE(fromLog.at(0).value("tcp.srcport"), scannerPort);
    QCOMPARE(fromLog.at(0).value("tcp.dstport"), QString::number(port));
}

// Connections whose lines interleave cannot be told apart: one stream per
// notification and its answer, and the tool says so.
void TestWireshark::interleavedLog()
{
    QFile log(path("interleaved.log"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    // The first connection opens and ends alone. The next two are both open before either ends, so
    // their frames cannot be assigned to a peer. The frame 22 00 00 is a truncated notification
    // but a whole frame of nine bytes and is kept. Of the last three frame lines one is not hex,
    // one announces 0A = 10 bytes but holds nine, and one starts with 03.
    log.write(
        "2024.05.01-10:11:12.300 :: SRV: Start listening on 0.0.0.0:20002\n"
        "2024.05.01-10:11:12.345 :: EVT: Connected to peer 192.0.2.7:5678\n"
        "2024.05.01-10:11:12.350 :: EVT: << 02 00 1E FF|22 00 81 05 00 00 00 00 C2 00 05 31 20 "
        "32 33 34 01 00 00 04 53 43 30 31|93 E2 \n"
        "2024.05.01-10:11:12.851 :: EVT: >> 02 00 0D FF|72 01 01 21 01 00 0A|04 EB \n"
        "2024.05.01-10:11:12.852 :: EVT: Terminated\n"
        "2024.05.01-10:11:13.000 :: EVT: Connected to peer 192.0.2.7:5680\n"
        "2024.05.01-10:11:13.001 :: EVT: Connected to peer 192.0.2.7:5681\n"
        "2024.05.01-10:11:13.002 :: EVT: << 02 00 09 FF|22 00 00|01 66 \n"
        "2024.05.01-10:11:13.003 :: EVT: Received truncated event notification\n"
        "2024.05.01-10:11:13.010 :: EVT: << 02 00 1E FF|22 00 81 05 00 00 00 00 C2 00 05 31 20 "
        "32 33 34 01 00 00 04 53 43 30 31|93 E2 \n"
        "2024.05.01-10:11:13.510 :: EVT: >> 02 00 0D FF|72 01 01 21 01 00 0A|04 EB \n"
        "2024.05.01-10:11:13.511 :: EVT: Terminated\n"
        "2024.05.01-10:11:13.512 :: EVT: Terminated\n"
        "2024.05.01-10:11:13.600 :: EVT: >> not hex\n"
        "2024.05.01-10:11:13.601 :: EVT: << 02 00 0A FF|22 00 00|01 66 \n"
        "2024.05.01-10:11:13.602 :: EVT: << 03 00 09 FF|22 00 00|01 66 \n"
        "2024.05.01-10:11:14.000 :: SRV: Terminated\n");
    // Writes out the buffered lines before the converter reads the file.
    log.close();

    QProcessEnvironment utc = QProcessEnvironment::systemEnvironment();
    // The log's times carry no zone. Fixing it for the converter makes 10:11:12.350 come out as
    // 1714558272.35 on every machine.
    utc.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    ProgramRun convert;
    QVERIFY(runProgram(QStringLiteral(OVD_LOG2PCAP_PROGRAM),
                       { path("interleaved.log"), path("interleaved.pcap") }, convert, utc));
    QVERIFY2(convert.exitCode == 0, qPrintable(convert.err));
    // Compares the whole output, line order and singular or plural included. The three skipped
    // lines appear under two separate reasons.
    QCOMPARE(convert.out.split('\n', Qt::SkipEmptyParts),
             QStringList({ "Wrote 3 TCP streams (28 packets) to " + path("interleaved.pcap"),
                           "1 connection as one stream each",
                           "2 connections with interleaved lines: one stream per notification "
                           "and its answer, paired by time, with made-up client ports (2 streams)",
                           "Skipped 1 frame line not in hex",
                           "Skipped 2 frame lines not holding one whole frame" }));

    Dissection dissection;
    // The log names the default port, so neither the heuristic nor an option is needed here.
    QVERIFY(dissect(path("interleaved.pcap"), { Info, "tcp.srcport", "frame.time_epoch", "ip.src" },
                    dissection));
    // Client or server port, time and text of each frame. The lone connection keeps its real port
    // 5678. The truncated notification got no answer and forms a stream by itself under port
    // 61000; the next one shares port 61001's stream with its answer.
    const QVector<QStringList> expected = {
        { "5678", "1714558272.350000000", "SC01 Barcode 1234 Trigger" },
        { "20002", "1714558272.851000000", "LED-Green permanent 1.0 s" },
        { "61000", "1714558273.002000000", "Truncated event notification" },
        { "61001", "1714558273.010000000", "SC01 Barcode 1234 Trigger" },
        { "20002", "1714558273.510000000", "LED-Green permanent 1.0 s" },
    };
    QVector<QStringList> actual;
    // Walks the streams by rising number, which is the order of the expected rows.
    for (const QVector<Fields> &stream : dissection.streams) {
        for (const Fields &packet : stream) {
            actual.append({ packet.value("tcp.srcport"), packet.value("frame.time_epoch"),
                            packet.value(Info) });
        }
    }
    QCOMPARE(actual, expected);
    QCOMPARE(dissection.streams.size(), 3);
    // The first packet opens the connection from the client's side, so its source must be the peer
    // address taken from the log.
    QCOMPARE(dissection.allPackets.first().value("ip.src"), QStringLiteral("192.0.2.7"));
}

// Wrong usage is expected to end with 64, a log that cannot be read with 1. The err column holds
// only the beginning of the error output.
void TestWireshark::captureOptionErrors_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");

    const QString scanner = QStringLiteral(OVD_SCANNER_PROGRAM);
    const QString log2pcap = QStringLiteral(OVD_LOG2PCAP_PROGRAM);
    QTest::newRow("simulator: --pcap in load mode")
        << scanner << QStringList{ "--barcode", "1", "--count", "2", "--pcap", path("x.pcap") } << 64
        << "orvikdemo-scanner: --pcap records one event; it takes no --count, --concurrency or --json\n";
    QTest::newRow("log2pcap: no arguments") << log2pcap << QStringList() << 64
                                            << "orvikdemo-log2pcap: needs a log file and a capture file\n";
    QTest::newRow("log2pcap: missing log")
        << log2pcap << QStringList{ path("no-such.log"), path("x.pcap") } << 1
        << "orvikdemo-log2pcap: Cannot read " + path("no-such.log") + ": No such file or directory\n";
}

void TestWireshark::captureOptionErrors()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, err);

    ProgramRun run;
    QVERIFY(runProgram(program, arguments, run));
    QCOMPARE(run.exitCode, exitCode);
    // Compares the beginning only, so a program may print more after its message.
    QVERIFY2(run.err.startsWith(err), qPrintable(run.err));
    // A refused call must not leave a capture behind. No other test uses this name, so a file
    // found here comes from one of these rows.
    QVERIFY(!QFile::exists(path("x.pcap")));
}

void TestWireshark::captureToSpecialFiles_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // LOG and OUT in the arguments stand for paths that the test fills in; target says whether OUT
    // is a named pipe or the log itself. Exit code -1 means that the code is not compared.
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("exitCode");

    const QString scanner = QStringLiteral(OVD_SCANNER_PROGRAM);
    const QString log2pcap = QStringLiteral(OVD_LOG2PCAP_PROGRAM);
    // A port that nothing listens on: the capture holds the header only.
    QTcpServer closed;
    // The system picks a free port; its number is noted and the listener closed again, so a
    // connection to it finds nobody.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString port = QString::number(closed.serverPort());
    closed.close();
    QTest::newRow("simulator: named pipe")
        << scanner << QStringList{ "--barcode", "1", "--port", port, "--timeout", "2000", "--pcap", "OUT" } << "fifo" << -1;
    QTest::newRow("log2pcap: named pipe") << log2pcap << QStringList{ "LOG", "OUT" } << "fifo" << 0;
    QTest::newRow("log2pcap: the log itself") << log2pcap << QStringList{ "LOG", "LOG" } << "log" << 1;
}

// Checks that a program writes into an existing special file instead of putting a new file in its
// place, and that the converter refuses to overwrite its own input.
void TestWireshark::captureToSpecialFiles()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, target);
    QFETCH(int, exitCode);

    const QString log = path(QStringLiteral("special.log"));
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    logFile.write("no frames here\n");
    logFile.close();
    const QString out = target == QLatin1String("log") ? log : path(QStringLiteral("special.pcap"));
    int reader = -1;
    if (target == QLatin1String("fifo")) {
        // The previous row leaves its pipe behind, and mkfifo() fails on a name that exists.
        QFile::remove(out);
        QCOMPARE(::mkfifo(QFile::encodeName(out).constData(), 0600), 0);
        // Open before the program: a pipe's writer waits for a reader.
        reader = ::open(QFile::encodeName(out).constData(), O_RDONLY | O_NONBLOCK);
        // With O_NONBLOCK the open returns although no writer is there yet. Without it the test
        // would wait here for a program that it starts only later.
        QVERIFY(reader >= 0);
    }
    // Taken before the run, to be compared with the state afterwards.
    struct stat before = {};
    QCOMPARE(::stat(QFile::encodeName(out).constData(), &before), 0);
    // The replacement is case-sensitive, so the option --timeout is left alone when OUT is
    // replaced.
    arguments.replaceInStrings(QStringLiteral("LOG"), log);
    arguments.replaceInStrings(QStringLiteral("OUT"), out);

    ProgramRun run;
    QVERIFY(runProgram(program, arguments, run));
    if (exitCode >= 0)
        QCOMPARE(run.exitCode, exitCode);
    struct stat after = {};
    QCOMPARE(::stat(QFile::encodeName(out).constData(), &after), 0);
    // An equal inode number and file type show that the name still belongs to the same pipe or
    // file; a program that wrote a temporary file and renamed it would fail here.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    if (reader >= 0) {
        QByteArray got(4096, '\0');
        // The program has ended, but the pipe keeps its bytes because this reader stayed open. The
        // buffer is far larger than the expected header, so surplus bytes would show in the size.
        const ssize_t size = ::read(reader, got.data(), size_t(got.size()));
        ::close(reader);
        // 24 bytes are the file header of the pcap format without a packet: the log holds no
        // frames and the simulator reaches no server. A failed read gives -1 and fails here too.
        QCOMPARE(size, ssize_t(24));
        // The pcap magic number 0xA1B2C3D4 in little-endian order.
        QCOMPARE(got.left(4), QByteArray::fromHex("d4c3b2a1"));
    } else {
        // The refusal must name its reason, and the log must still hold its single line.
        QVERIFY2(run.err.contains(QStringLiteral("is the log being read")), qPrintable(run.err));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        QCOMPARE(logFile.readAll(), QByteArray("no frames here\n"));
    }
}

// Runs tshark with the dissector and reads the fields of every packet.
// False, with the reason logged, when tshark fails, prints anything on
// stderr besides its warning about running as root, or a Lua error shows.
bool TestWireshark::dissect(const QString &capture, const QStringList &fields,
                            Dissection &dissection, const QStringList &options)
{
    // The order of this list is the order of tshark's columns; names and values are matched by
    // position further down.
    QStringList all = fields;
    // Needed here whatever the caller asked for: protocol and stream sort the packets, the expert
    // message reveals script errors. Each is added only if missing, so no column appears twice.
    for (const QString &field : { QStringLiteral("_ws.col.Protocol"), QStringLiteral("tcp.stream"), Expert }) {
        if (!all.contains(field))
            all.append(field);
    }
    // -n keeps addresses and ports as numbers. Tabs separate the columns, and occurrence=a prints
    // all values of a repeated field, which gives the "30,17" for two frames in one packet.
    QStringList arguments = { "-n", "-r", capture, "-X",
                              QStringLiteral("lua_script:") + QStringLiteral(OVD_DISSECTOR_SCRIPT),
                              "-T", "fields", "-E", "separator=/t", "-E", "occurrence=a" };
    arguments += options;
    for (const QString &field : all)
        arguments << "-e" << field;

    ProgramRun run;
    if (!runProgram(tsharkProgram(), arguments, run))
        return false;
    // An exit code of 0 is not enough: messages about the script can appear on stderr alone, so
    // any line left after the filter counts as a failure.
    QStringList errors = run.err.split('\n', Qt::SkipEmptyParts);
    errors.erase(std::remove_if(errors.begin(), errors.end(),
                                [](const QString &line) {
                                    return line.startsWith(QLatin1String("Running as user"));
                                }),
                 errors.end());
    if (run.exitCode != 0 || !errors.isEmpty()) {
        qWarning() << "tshark" << arguments << "exit code" << run.exitCode << run.err;
        return false;
    }
    for (const QString &line : run.out.split('\n', Qt::SkipEmptyParts)) {
        // Empty parts are kept here, unlike in the split into lines, because an absent field still
        // takes up its column.
        const QStringList values = line.split('\t');
        // A tab inside a value would move the later columns to wrong names, so a differing count
        // ends the run instead of giving shifted fields.
        if (values.size() != all.size()) {
            qWarning() << "tshark printed" << values.size() << "fields instead of" << all.size()
                       << ":" << line;
            return false;
        }
        Fields packet;
        for (int i = 0; i < all.size(); ++i)
            packet.insert(all.at(i), values.at(i));
        // An error inside the script can show up as a message on the packet while tshark itself
        // ends normally.
        if (packet.value(Expert).contains(QLatin1String("Lua Error"))) {
            qWarning() << "Lua error:" << packet.value(Expert);
            return false;
        }
        // Comes before the protocol check, so that packets shown as plain TCP are recorded too.
        dissection.allPackets.append(packet);
        if (packet.value("_ws.col.Protocol") == QLatin1String("OrvikDemo"))
            dissection.streams[packet.value("tcp.stream").toInt()].append(packet);
    }
    return true;
}

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included here, after the definition.
OVD_TEST_GUILESS_MAIN(TestWireshark)
#include "tst_wireshark.moc"
