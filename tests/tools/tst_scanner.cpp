/*
 * Runs the built scanner program as a child process and checks its exit code, stdout and stderr.
 * One real listener, started in initTestCase on a port the system picks, serves the whole class
 * and looks up UIDs in tagTable; the events it receives are read back from eventQueue. Tests of
 * failing peers put a FakeAnswerServer, or a port without a listener, in its place. Because the
 * queue is shared, init waits for open connections to end and empties it before each test.
 */
#include "fakeanswerserver.h"
#include "support/freeport.h"
#include "support/queuelines.h"
#include "stores/eventqueue.h"
#include "protocol/frame.h"
#include "server/ovdlistenthread.h"
#include "server/ovdserver.h"
#include "stores/tagactiontable.h"
#include "support/testmain.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <memory>

namespace {

// The peer that a row of exitCodes talks to; the switch there turns it into a port and, for the
// last three, a FakeAnswerServer.
enum Peer {
    RealServer,   // the server's own listener and event threads
    NoServer,     // nothing listens on the port
    ClosingPeer,  // FakeAnswerServer::CloseAtOnce
    SilentPeer,   // FakeAnswerServer::StaySilent
    AnsweringPeer, // FakeAnswerServer::Answer with the row's bytes
    HoldingPeer    // FakeAnswerServer::AnswerAndHold with the row's bytes
};

// What one run left behind. runScanner fills it only when the program ended normally, so after a
// failed run it still holds its earlier values.
struct ScannerRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Wraps a payload in a complete frame, so that rows need not spell out header and checksum. The
// 7-byte payload 7201012101000A, for instance, becomes a frame of 13 bytes. The buffer starts
// uninitialized and buildFrame writes the frame into it.
QByteArray frameOf(const QByteArray &payload)
{
    QByteArray frame(payload.size() + Frame::Overhead, Qt::Uninitialized);
    buildFrame(payload.constData(), payload.size(), frame.data());
    return frame;
}

} // namespace

// QTest::addColumn and QFETCH need these types known to the meta-type system. The macro
// specializes a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Peer)
Q_DECLARE_METATYPE(FakeAnswerServer::Behaviour)

class TestScanner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void outputWords_data();
    void outputWords();
    void eventReachesServer();
    void verboseFrames();
    void exitCodes_data();
    void exitCodes();
    void usageErrors_data();
    void usageErrors();
    void loadMode();
    void loadFailures_data();
    void loadFailures();

private:
    bool runScanner(const QStringList &arguments, ScannerRun &run);
    QStringList at(quint16 port, const QStringList &arguments) const;

    // The listener is given pointers to the table and the queue. Members are destroyed in reverse
    // order, so these two have to be declared before it to outlive it.
    TagActionTable tagTable;
    EventQueue eventQueue;
    std::unique_ptr<OvdListenThread> listener;
    quint16 serverPort = 0;
};

void TestScanner::initTestCase()
{
    // One UID per output kind and state, and a few of several or no outputs.
    tagTable.insert("G", "Green_LED-Green,0,10");
    // After the tag's name and an underscore come output, state and duration. The duration counts
    // tenths of a second: 20 is printed as 2.0 s in outputWords, and the 600 of LOCK as 60.0 s.
    // State 0 is printed as permanent, the others as blink with their number.
    tagTable.insert("R", "Red_LED-Red,1,20");
    tagTable.insert("B", "Blue_LED-Blue,2,25");
    tagTable.insert("Y", "Yellow_LED-Yellow,4,5");
    tagTable.insert("BZ", "Buzz_BUZZ,8,30");
    tagTable.insert("VB", "Vibr_VIBR,0,50");
    tagTable.insert("LK", "Lock_LOCK,0,600");
    tagTable.insert("E2001234", "Epc_LED-Green,1,1");
    tagTable.insert("MULTI", "Bad Tag_LED-Red,4,20_BUZZ,0,20");
    tagTable.insert("QUIET", "No outputs at all");

    // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
    // number is known only once the thread listens, hence the wait for the outcome before port()
    // is read.
    listener = std::make_unique<OvdListenThread>("127.0.0.1", 0, &tagTable, &eventQueue);
    listener->start();
    QTRY_VERIFY_WITH_TIMEOUT(listener->outcome().state() != ListenOutcome::Pending, 10000);
    QVERIFY2(listener->outcome().state() == ListenOutcome::Listening,
             qPrintable(listener->outcome().errorText()));
    serverPort = listener->outcome().port();
}

void TestScanner::init()
{
    // A connection of the test before may still be queueing its event after
    // its scanner got the answer.
    QTRY_COMPARE_WITH_TIMEOUT(listener->server()->openConnections(), 0, 10000);
    // This has to follow the wait above, or a late event could still arrive after the queue was
    // emptied. Events left over would upset the exact counts in eventReachesServer, verboseFrames
    // and loadMode.
    drainEventLines(eventQueue);
}

void TestScanner::cleanupTestCase()
{
    // The listener has to go before the drain below, since its threads are the ones that append to
    // the queue.
    listener.reset();
    // Qt's own thread join is invisible to ThreadSanitizer; taking the queue's
    // lock once more orders the event threads' last appends before the
    // queue is destroyed.
    drainEventLines(eventQueue);
}

// Runs the program to its end. A nonzero exit code still returns true, as many tests expect one;
// false means that it did not start, crashed or ran longer than 120 s. The waits block this
// thread, which works because the real and the fake server answer from threads of their own.
bool TestScanner::runScanner(const QStringList &arguments, ScannerRun &run)
{
    QProcess process;
    process.start(QStringLiteral(OVD_SCANNER_PROGRAM), arguments);
    if (!process.waitForStarted(30000)) {
        qWarning() << "cannot start" << OVD_SCANNER_PROGRAM << process.errorString();
        return false;
    }
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        // After a timeout the child is still running, so it is killed and waited for before its
        // stderr is read. After a crash it has ended already and the kill has no effect.
        process.kill();
        process.waitForFinished();
        qWarning() << "did not end normally:" << arguments << process.readAllStandardError();
        return false;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return true;
}

// The port goes first so that a row's arguments end the command line: the "missing value" row of
// usageErrors needs its bare --port to be the last word.
QStringList TestScanner::at(quint16 port, const QStringList &arguments) const
{
    return QStringList{ "--port", QString::number(port) } + arguments;
}

// Each row pairs the arguments with the lines expected before the round trip time. They follow
// from the entries made in initTestCase: "Yellow_LED-Yellow,4,5" has to come out as "LED-Yellow
// blink 4  0.5 s".
void TestScanner::outputWords_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("LED-Green permanent") << QStringList{ "--barcode", "G" }
                                         << QStringList{ "LED-Green  permanent  1.0 s" };
    QTest::newRow("LED-Red blink 1") << QStringList{ "--barcode", "R" }
                                     << QStringList{ "LED-Red  blink 1  2.0 s" };
    QTest::newRow("LED-Blue blink 2") << QStringList{ "--barcode", "B" }
                                      << QStringList{ "LED-Blue  blink 2  2.5 s" };
    QTest::newRow("LED-Yellow blink 4") << QStringList{ "--barcode", "Y" }
                                        << QStringList{ "LED-Yellow  blink 4  0.5 s" };
    QTest::newRow("BUZZ blink 8") << QStringList{ "--barcode", "BZ" }
                                  << QStringList{ "BUZZ  blink 8  3.0 s" };
    QTest::newRow("VIBR") << QStringList{ "--barcode", "VB" }
                          << QStringList{ "VIBR  permanent  5.0 s" };
    QTest::newRow("LOCK") << QStringList{ "--barcode", "LK" }
                          << QStringList{ "LOCK  permanent  60.0 s" };
    // The table's key is E2001234, so this row also shows that colons between the hex digits are
    // accepted and dropped.
    QTest::newRow("epc") << QStringList{ "--epc", "E2:00:12:34" }
                         << QStringList{ "LED-Green  blink 1  0.1 s" };
    QTest::newRow("two records in order")
        << QStringList{ "--barcode", "MULTI" }
        << QStringList{ "LED-Red  blink 4  2.0 s", "BUZZ  permanent  2.0 s" };
    // NOBODY has no table entry. The server still answers, unlike for QUIET, whose entry exists
    // but names no output.
    QTest::newRow("no entry: built-in default") << QStringList{ "--barcode", "NOBODY" }
                                                << QStringList{ "LED-Red  permanent  2.0 s" };
}

void TestScanner::outputWords()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);

    ScannerRun run;
    QVERIFY(runScanner(at(serverPort, arguments), run));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QStringList printed = run.out.split('\n', Qt::SkipEmptyParts);
    // takeLast() below must not be called on an empty list.
    QVERIFY(!printed.isEmpty());
    // The measured time differs from run to run, so only its form is checked. Taking the line off
    // leaves exactly the output lines for the comparison.
    QVERIFY2(printed.takeLast().contains(QRegularExpression("^Round trip: \\d+\\.\\d ms$")),
             qPrintable(run.out));
    QCOMPARE(printed, lines);
}

// The server's decoder reads back every field that the simulator was told.
void TestScanner::eventReachesServer()
{
    ScannerRun run;
    QVERIFY(runScanner(at(serverPort, { "--epc-tid", "E2001234", "--scanner-id", "Dock 3",
                                        "--buttons", "right,trigger", "--data", "AABBCC",
                                        "--hw-address", "00:11:22:33:44:55" }),
                       run));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // The scanner may exit before the server's thread has queued the event, so the count is polled
    // rather than read once.
    QTRY_COMPARE_WITH_TIMEOUT(eventQueue.count(), 1, 10000);
    // The buttons were given as "right,trigger" but are listed as "Trigger Right", so their order
    // does not come from the command line. "Epc" is the name in the table entry for this UID. The
    // --data and --hw-address values do not show in this line.
    QCOMPARE(drainEventLines(eventQueue),
             QStringList{ QStringLiteral("Dock 3_EPC+TID_E2001234_Trigger Right _Epc") });
}

void TestScanner::verboseFrames()
{
    ScannerRun run;
    QVERIFY(runScanner(at(serverPort, { "-v", "--barcode", "1 234", "--buttons", "trigger",
                                        "--scanner-id", "SC01" }),
                       run));
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split('\n');
    // The three lines compared below, plus the empty string that split() leaves after the final
    // line end.
    QVERIFY(lines.size() >= 4);
    // The length field 00 1E is 30 and covers the whole frame: 4 bytes of header, 24 of payload
    // and 2 of checksum. In the payload, 05 precedes the five bytes of "1 234" and 04 precedes the
    // four of "SC01". The space is sent as typed, yet the event expected below shows 1234.
    QCOMPARE(lines.at(0), QStringLiteral(">> 02 00 1E FF|22 00 81 05 00 00 00 00 C2 00 05 31 20 "
                                         "32 33 34 01 00 00 04 53 43 30 31|93 E2 "));
    // "1234" has no entry: the built-in red LED for two seconds.
    const QByteArray answer = frameOf(QByteArray::fromHex("72010122010014"));
    // The expected answer is built with frameOf and printed with hexDump, so its checksum need not
    // be written out. Its last two payload bytes, 00 14, are 20 tenths of a second, the 2.0 s of
    // the next line.
    QCOMPARE(lines.at(1), hexDump(QStringLiteral("<< "), answer.constData(), answer.size()));
    QCOMPARE(lines.at(2), QStringLiteral("LED-Red  permanent  2.0 s"));
    QTRY_COMPARE_WITH_TIMEOUT(eventQueue.count(), 1, 10000);
    QCOMPARE(drainEventLines(eventQueue),
             QStringList{ QStringLiteral("SC01_Barcode_1234_Trigger _Unkown Tag") });
}

// The exit codes fall into groups: 0 for a valid answer, 1 when there was no connection or it
// closed without an answer, 2 when the timeout passed, 3 for bytes that are no valid output
// command. The message is a part of stderr and is not looked at for code 0.
void TestScanner::exitCodes_data()
{
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // The same output as tag G gives, green for 00 0A = 10 tenths of a second, so both rows with
    // exit code 0 can share one expected line.
    const QByteArray ok = frameOf(QByteArray::fromHex("7201012101000A"));
    QByteArray badCrc = ok;
    // Flipping one bit of the last byte spoils the checksum and leaves the rest of the frame
    // intact. The copies detach when written to, so ok itself stays valid for the later rows.
    badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0x01);
    QByteArray badStart = ok;
    badStart[0] = 0x03;

    QTest::newRow("answered") << RealServer << QByteArray() << QStringList{ "--barcode", "G" }
                              << 0 << QString();
    QTest::newRow("server sends no output command")
        << RealServer << QByteArray() << QStringList{ "--barcode", "QUIET" } << 1
        << "Connection closed without answer";
    // The length byte 09 matches the 4 + 3 + 2 bytes given, so the server is not left waiting for
    // more.
    QTest::newRow("server rejects a broken frame")
        << RealServer << QByteArray() << QStringList{ "--raw-frame", "02 00 09 FF|22 00 00|01 67" }
        << 1 << "Connection closed without answer";
    // This row relies on the real server taking longer than 150 ms to answer; a faster server
    // would turn the result into exit code 0.
    QTest::newRow("server's pause outlasts the timeout")
        << RealServer << QByteArray() << QStringList{ "--barcode", "G", "--timeout", "150" } << 2
        << "No answer within 150 ms";
    QTest::newRow("nobody listens") << NoServer << QByteArray() << QStringList{ "--barcode", "G" }
                                    << 1 << "No connection";
    QTest::newRow("closed at once") << ClosingPeer << QByteArray()
                                    << QStringList{ "--barcode", "G" } << 1
                                    << "Connection closed without answer";
    QTest::newRow("silent peer") << SilentPeer << QByteArray()
                                 << QStringList{ "--barcode", "G", "--timeout", "300" } << 2
                                 << "No answer within 300 ms";
    QTest::newRow("answer from a fake") << AnsweringPeer << ok << QStringList{ "--barcode", "G" }
                                        << 0 << QString();
    QTest::newRow("bad crc") << AnsweringPeer << badCrc << QStringList{ "--barcode", "G" } << 3
                             << "Malformed answer: CRC";
    QTest::newRow("bad start byte") << AnsweringPeer << badStart
                                    << QStringList{ "--barcode", "G" } << 3
                                    << "Malformed answer: start byte 0x03";
    // Even a frame without payload takes 6 bytes, so a length of 5 is impossible.
    QTest::newRow("length 5") << AnsweringPeer << QByteArray::fromHex("020005FFFF")
                              << QStringList{ "--barcode", "G" } << 3
                              << "Malformed answer: frame length 5";
    // 0x1FA1 is 8097, the length that a payload of 8091 bytes would need, which usageErrors
    // expects --raw to refuse. The length alone has to settle it, as only 6 bytes are sent.
    QTest::newRow("length 8097") << AnsweringPeer << QByteArray::fromHex("021FA1FF7201")
                                 << QStringList{ "--barcode", "G" } << 3
                                 << "Malformed answer: frame length 8097";
    QTest::newRow("frame cut short") << AnsweringPeer << ok.left(7)
                                     << QStringList{ "--barcode", "G" } << 3
                                     << "closed after 7 of 13 bytes";
    // The same 7 bytes as in the row before, but the peer keeps the connection open. The scanner
    // cannot know that nothing more will come, so this is a timeout with code 2 instead of a
    // malformed answer with code 3.
    QTest::newRow("half a frame, then silence")
        << HoldingPeer << ok.left(7) << QStringList{ "--barcode", "G", "--timeout", "300" } << 2
        << "Answer incomplete after 300 ms: 7 bytes arrived";
    // frameOf gives this frame a valid checksum, so it is the command byte that has to be refused:
    // 0x22 where an answer has 0x72.
    QTest::newRow("sound frame, not an output command")
        << AnsweringPeer << frameOf(QByteArray::fromHex("220000"))
        << QStringList{ "--barcode", "G" } << 3 << "not an output command (command byte 0x22)";
    // The third byte announces two records, but after the three leading bytes only four remain,
    // which is the one record that ok carries as well.
    QTest::newRow("record count too high")
        << AnsweringPeer << frameOf(QByteArray::fromHex("7201022101000A"))
        << QStringList{ "--barcode", "G" } << 3 << "announces 2 records in 7 bytes";
}

void TestScanner::exitCodes()
{
    QFETCH(Peer, peer);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    // Stays null for RealServer and NoServer. The smart pointer also removes the fake when a
    // failing QVERIFY returns early.
    std::unique_ptr<FakeAnswerServer> fake;
    quint16 port = serverPort;
    switch (peer) {
    case RealServer:
        break;
    case NoServer:
        port = freeLoopbackPort();
        break;
    case ClosingPeer:
        fake = std::make_unique<FakeAnswerServer>(FakeAnswerServer::CloseAtOnce);
        break;
    case SilentPeer:
        fake = std::make_unique<FakeAnswerServer>(FakeAnswerServer::StaySilent);
        break;
    case AnsweringPeer:
        fake = std::make_unique<FakeAnswerServer>(FakeAnswerServer::Answer, answer);
        break;
    case HoldingPeer:
        fake = std::make_unique<FakeAnswerServer>(FakeAnswerServer::AnswerAndHold, answer);
        break;
    }
    // The fake's port exists only once it listens. A result of 0 means that it or the search for a
    // free port failed, and the check below stops the test before the scanner runs.
    if (fake)
        port = fake->listen();
    QVERIFY(port != 0);

    ScannerRun run;
    QVERIFY(runScanner(at(port, arguments), run));
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
    if (exitCode == 0) {
        QVERIFY(run.out.startsWith("LED-Green  permanent  1.0 s\n"));
        QVERIFY(run.err.isEmpty());
    } else {
        QVERIFY2(run.err.startsWith("orvikdemo-scanner: "), qPrintable(run.err));
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    }
    if (fake)
        QCOMPARE(fake->accepted(), 1);
}

// Many rows sit just outside a limit: ports 0 and 65536, byte value 256, a barcode of 256 bytes
// where 255 fit. The message is only a part of the expected line, mostly the option and the value
// it complains about.
void TestScanner::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown option") << QStringList{ "--colour", "red" } << "Unknown option 'colour'";
    QTest::newRow("missing value") << QStringList{ "--port" } << "Missing value after '--port'";
    QTest::newRow("argument") << QStringList{ "ABCDEF" } << "unexpected argument 'ABCDEF'";
    QTest::newRow("port 0") << QStringList{ "--port", "0" } << "--port: '0' is not a port number";
    QTest::newRow("port 65536") << QStringList{ "--port", "65536" } << "--port: '65536'";
    QTest::newRow("port text") << QStringList{ "--port", "http" } << "--port: 'http'";
    QTest::newRow("timeout 0") << QStringList{ "--timeout", "0" } << "--timeout: '0'";
    QTest::newRow("odd hex digits") << QStringList{ "--epc", "E20" } << "--epc: 'E20' is not hex";
    QTest::newRow("not hex") << QStringList{ "--epc-tid", "E2G0" } << "--epc-tid: 'E2G0'";
    QTest::newRow("two UID options") << QStringList{ "--epc", "E2", "--barcode", "X" }
                                     << "--epc and --barcode: choose one";
    QTest::newRow("uid without type") << QStringList{ "--uid", "12" } << "--uid needs --uid-type";
    QTest::newRow("uid-type 256") << QStringList{ "--uid-type", "256", "--uid", "12" }
                                  << "--uid-type: '256' is not a byte";
    QTest::newRow("unknown button") << QStringList{ "--buttons", "trigger,middle" }
                                    << "--buttons: 'trigger,middle'";
    QTest::newRow("none and a button") << QStringList{ "--buttons", "none,left" }
                                       << "--buttons: 'none,left'";
    QTest::newRow("hw-address of five bytes") << QStringList{ "--hw-address", "00:11:22:33:44" }
                                              << "is not six bytes";
    QTest::newRow("barcode of 256 bytes") << QStringList{ "--barcode", QString(256, 'x') }
                                          << "longer than 255 bytes";
    QTest::newRow("raw with an event option") << QStringList{ "--raw", "220000", "--barcode", "X" }
                                              << "--raw sends bytes as given and takes no --barcode";
    QTest::newRow("raw and raw-frame") << QStringList{ "--raw", "22", "--raw-frame", "02" }
                                       << "choose one of --raw and --raw-frame";
    // Two hex digits make a byte, so the 16182 zeros stand for 8091 bytes.
    QTest::newRow("raw payload 8091 bytes") << QStringList{ "--raw", QString(2 * 8091, '0') }
                                            << "8091 bytes do not fit one frame";
    QTest::newRow("count 0") << QStringList{ "--count", "0" } << "--count: '0'";
    QTest::newRow("concurrency 10001") << QStringList{ "--count", "5", "--concurrency", "10001" }
                                       << "--concurrency: '10001'";
    // With --count, the UID option takes a list separated by commas, and "A,,B" has nothing
    // between two of them.
    QTest::newRow("empty entry in a load list")
        << QStringList{ "--count", "3", "--barcode", "A,,B" } << "--barcode: empty entry";
}

void TestScanner::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    // Nothing may be sent: the port is one where nobody listens.
    ScannerRun run;
    // A scanner that tried to connect all the same would end with code 1 and "No connection", as
    // in exitCodes, and so fail the next check.
    QVERIFY(runScanner(at(freeLoopbackPort(), arguments), run));
    QCOMPARE(run.exitCode, 64);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.startsWith("orvikdemo-scanner: "), qPrintable(run.err));
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Two line ends in all: the message has to fit on one line, and the hint follows as the
    // second.
    QVERIFY2(run.err.endsWith("\nTry 'orvikdemo-scanner --help'.\n") && run.err.count('\n') == 2, qPrintable(run.err));
}

// Covers both forms of the load report: JSON from six exchanges over three tags, then plain text
// from a run without --json.
void TestScanner::loadMode()
{
    ScannerRun run;
    QVERIFY(runScanner(at(serverPort, { "--count", "6", "--concurrency", "3", "--json",
                                        "--barcode", "G,R,BZ" }),
                       run));
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err)); // no progress when stderr is no terminal

    // The pattern fixes the keys, their order and the counts, and captures the times, which vary:
    // groups 1 to 5 run from min to max, group 6 is the wall time.
    const QRegularExpression shape(
        "^\\{\"sent\":6,\"answered\":6,\"closed\":0,\"timeouts\":0,\"malformed\":0,"
        "\"latency_ms\":\\{\"min\":([0-9.]+),\"median\":([0-9.]+),\"p90\":([0-9.]+),"
        "\"p99\":([0-9.]+),\"max\":([0-9.]+)\\},\"wall_s\":([0-9.]+)\\}\n$");
    const QRegularExpressionMatch match = shape.match(run.out);
    QVERIFY2(match.hasMatch(), qPrintable(run.out));
    // Compares each captured latency with the next, up to 4 against 5. Equal neighbours are
    // allowed, as with six samples the high percentiles can be the same value.
    for (int i = 1; i < 5; ++i)
        QVERIFY(match.captured(i).toDouble() <= match.captured(i + 1).toDouble());
    QVERIFY(match.captured(6).toDouble() > 0);

    // The UIDs of the list, used in turn.
    QTRY_COMPARE_WITH_TIMEOUT(eventQueue.count(), 6, 10000);
    QStringList uids;
    // Field 2 is the UID, as in "SC01_Barcode_1234".
    for (const QStringList &fields : drainEventFields(eventQueue))
        uids.append(fields.at(2));
    // With three exchanges at a time the events arrive in no fixed order. Sorted, six exchanges
    // over three UIDs have to show each one twice.
    uids.sort();
    QCOMPARE(uids, (QStringList{ "BZ", "BZ", "G", "G", "R", "R" }));

    QVERIFY(runScanner(at(serverPort, { "--count", "2", "--barcode", "Y" }), run));
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("Answered 2, failed 0"), qPrintable(run.out));
    QVERIFY2(run.out.contains(QRegularExpression("Latency ms: min [0-9.]+  median")),
             qPrintable(run.out));
}

// The exit codes are those that a single exchange gives for the same failure. The bytes 0300 count
// as malformed because an answer has to start with 02.
void TestScanner::loadFailures_data()
{
    QTest::addColumn<FakeAnswerServer::Behaviour>("behaviour");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("counts");

    QTest::newRow("all closed") << FakeAnswerServer::CloseAtOnce << QByteArray() << 1
                                << "\"answered\":0,\"closed\":4,\"timeouts\":0,\"malformed\":0";
    QTest::newRow("all silent") << FakeAnswerServer::StaySilent << QByteArray() << 2
                                << "\"answered\":0,\"closed\":0,\"timeouts\":4,\"malformed\":0";
    QTest::newRow("all malformed") << FakeAnswerServer::Answer << QByteArray::fromHex("0300") << 3
                                   << "\"answered\":0,\"closed\":0,\"timeouts\":0,\"malformed\":4";
}

void TestScanner::loadFailures()
{
    QFETCH(FakeAnswerServer::Behaviour, behaviour);
    QFETCH(QByteArray, answer);
    QFETCH(int, exitCode);
    QFETCH(QString, counts);

    FakeAnswerServer fake(behaviour, answer);
    const quint16 port = fake.listen();
    QVERIFY(port != 0);

    ScannerRun run;
    QVERIFY(runScanner(at(port, { "--count", "4", "--concurrency", "2", "--json", "--timeout",
                                  "300", "--epc", "E2,E3" }),
                       run));
    QCOMPARE(run.exitCode, exitCode);
    // With no exchange answered there is no latency to report, so min is null.
    QVERIFY2(run.out.startsWith("{\"sent\":4," + counts + ",\"latency_ms\":{\"min\":null,"),
             qPrintable(run.out));
    // Four exchanges make exactly four connections, so failures are not retried in load mode
    // either.
    QCOMPARE(fake.accepted(), 4);
}

OVD_TEST_GUILESS_MAIN(TestScanner)
#include "tst_scanner.moc"
