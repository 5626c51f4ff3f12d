/*
 * Runs a whole OvdHost inside the test process and checks what it does from construction to stop:
 * listening, draining events, publishing scanner lists, reloading tags, saving settings and
 * writing the log. The host reads ovd.ini while it is constructed, so a test that needs settings
 * writes the file first. Several tests fill the host's queues by hand and call drain() or
 * flushLog() themselves, so that a step runs at a known moment. Tests with a broker start one of
 * their own and subscribe before the host starts, so that no message is missed.
 */
#include "history/historywriter.h"
#include "host/ovdhost.h"
#include "hosttestsupport.h"
#include "server/ovdlistenthread.h"
#include "server/ovdserver.h"
#include "support/freeport.h"
#include "support/mosquittorun.h"
#include "support/programenvironment.h"
#include "support/sinklines.h"
#include "support/testmain.h"

#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimerEvent>

namespace {

// A file that cannot be opened reads as empty, so a comparison with the expected content fails.
// The bytes come unchanged, which lets a test look for '\r'.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content; a short write counts as a failure. The file is closed on return, so
// a host constructed next reads the complete text.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

class TestOvdHost : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void stopHandsOnTheEventsInFlight();
    void countsOfAnEvent_data();
    void countsOfAnEvent();
    void foreignTimerChangesNothing();
    void scannersOfTheDrainedEvents();
    void listenAgainOnAnotherPort_data();
    void listenAgainOnAnotherPort();
    void listenAddressAndPeers_data();
    void listenAddressAndPeers();
    void stopSavesTheFacesKeys_data();
    void stopSavesTheFacesKeys();
    void reloadOnRequestUntilTheStop();
    void reloadThatCannotReadKeepsTheTable_data();
    void reloadThatCannotReadKeepsTheTable();
    void flushLogAppendsInQueueOrder();
    void flushLogDropsLinesWhenFileCannotOpen();

private:
    StartOptions options() const;
    QString iniPath() const { return folder->filePath(QStringLiteral("ovd.ini")); }
    QString logPath() const { return folder->filePath(QStringLiteral("ovd.log")); }

    // Holds the INI, the log and the history of one run. A host has to be gone before this is
    // replaced, which holds because each test keeps its host as a local variable.
    std::unique_ptr<QTemporaryDir> folder;
};

// Qt Test calls this before each test function and again before each data row, so no file passes
// from one row to the next. Assigning the new folder destroys the old one and removes it from the
// disk.
void TestOvdHost::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
}

// A run in the test's folder on a loopback port that the system picks.
StartOptions TestOvdHost::options() const
{
    StartOptions options;
    options.configDir = folder->path();
    options.address = QStringLiteral("127.0.0.1");
    // The real port is known only once the host listens; a test reads it from
    // listenOutcome().port().
    options.port = 0;
    return options;
}

// Scanners in the middle of their exchange when the stop begins: each gets
// its answer, and each answered event reaches every face, the history and
// the broker; the log holds the listener's last line.
void TestOvdHost::stopHandsOnTheEventsInFlight()
{
    constexpr int Count = 8;
    MosquittoRun broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber events(broker.port(), QStringLiteral("orvikdemo/+/event"), QStringLiteral("host-events"));
    QVERIFY(events.start());
    const QString ini = QStringLiteral("[General]\nLogging=true\n"
                                       "[Mqtt]\nEnabled=true\nHost=127.0.0.1\nPort=%1\n")
                            .arg(broker.port());
    // The tags give each UID an answer, and the pause in that answer is the time in which the stop
    // has to begin.
    QVERIFY(writeFile(iniPath(), (ini + greenTags()).toUtf8()));

    OvdHost host(options());
    SinkLines told(host.sink());
    QStringList table;
    QStringList printed;
    // Two receivers of one signal stand for two faces: both must get the full set of events, not a
    // share of it.
    connect(&host, &OvdHost::eventsHandled, this, [&table](const QVector<ScannerEvent> &handled) {
        for (const ScannerEvent &event : handled)
            table.append(event.uid);
    });
    connect(&host, &OvdHost::eventsHandled, this, [&printed](const QVector<ScannerEvent> &handled) {
        for (const ScannerEvent &event : handled)
            printed.append(event.uid);
    });
    host.start();
    // Waiting here runs the event loop, which the host needs to come up; the scanners below need
    // the port. The casts to int let a failure print both states.
    QTRY_COMPARE_WITH_TIMEOUT(int(host.listenOutcome().state()), int(ListenOutcome::Listening), 10000);
    const QString connected = QStringLiteral("MQTT: connected to 127.0.0.1:%1").arg(broker.port());
    // The connection to the broker has to stand before the scanners report, because the event loop
    // rests from here until the stop.
    QTRY_VERIFY2_WITH_TIMEOUT(told.count(connected) == 1, qPrintable(told.lines().join('\n')), 30000);

    // From here on the event loop does not run, so no drain comes before the
    // stop's. The history has the rows while the answers wait in their pause.
    Scanners scanners(host.listenOutcome().port(), Count);
    QVERIFY(scanners.sent());
    const QDeadlineTimer deadline(30000);
    // Sleeps instead of using a QTRY macro or qWait, which would run the event loop and with it
    // the drain timer. The count still rises, so the rows are written without this thread's event
    // loop.
    while (host.history->status().written < Count && !deadline.hasExpired())
        QThread::msleep(5);
    QCOMPARE(host.history->status().written, qint64(Count));
    // Nothing has reached a face so far, so what `table` and `printed` hold later was handed on by
    // stop().
    QVERIFY(table.isEmpty());
    host.stop();

    // The scanners' sockets belong to this thread, and their input is read only now. An answer
    // counts only if its bytes equal greenAnswer() exactly, so one sent twice would be missing
    // here.
    QStringList answered = scanners.answered();
    answered.sort();
    QCOMPARE(answered.size(), Count);
    // The order among parallel connections is not fixed, so both sides are sorted. Comparing whole
    // lists also finds an event delivered twice: it would make nine entries instead of eight.
    table.sort();
    printed.sort();
    QCOMPARE(table, answered);
    QCOMPARE(printed, answered);
    QCOMPARE(host.counts().events, qint64(Count));
    QCOMPARE(host.counts().connected, 0);
    QCOMPARE(historyUids(folder->filePath(QStringLiteral("events.sqlite"))), answered);
    // The subscriber may get its messages after the host has stopped, so the count is waited for
    // before the contents are compared.
    QTRY_COMPARE_WITH_TIMEOUT(brokerUids(events).size(), Count, 30000);
    QCOMPARE(brokerUids(events), answered);
    // This line comes from the end of the listener, so it is in the file only if the log is
    // flushed after the listener has ended.
    QVERIFY2(logFileMessages(folder->path()).contains(QStringLiteral("SRV: Terminated")),
             qPrintable(logFileMessages(folder->path()).join('\n')));
    QVERIFY2(told.count(QStringLiteral("MQTT: stopped")) == 1, qPrintable(told.lines().join('\n')));
}

void TestOvdHost::countsOfAnEvent_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("sent");
    // What one event adds to the count; the test counts the event twice.
    QTest::addColumn<int>("notSent");

    QTest::newRow("answer sent") << greenAnswer() << true << 0;
    QTest::newRow("answer not sent") << greenAnswer() << false << 1;
    // An action without outputs has no answer to send.
    QTest::newRow("no answer") << QByteArray() << false << 0;
}

// Counts one event twice, the second time three seconds later, so that a sum differs from a flag
// and lastEvent has to follow the newer time. For "answer not sent" each call adds one, which
// makes 2 * 1 = 2. For "no answer" answerSent is false as well, yet the empty answer keeps the
// count at 0.
void TestOvdHost::countsOfAnEvent()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, sent);
    QFETCH(int, notSent);

    ServerCounts counts;
    ScannerEvent event;
    event.received = QDateTime::currentDateTimeUtc();
    event.answer = answer;
    event.answerSent = sent;
    counts.count(event);
    event.received = event.received.addSecs(3);
    counts.count(event);
    QCOMPARE(counts.events, qint64(2));
    QCOMPARE(counts.answersNotSent, qint64(2 * notSent));
    QCOMPARE(counts.lastEvent, event.received);
}

// The host drains its queue on a timer event, but only on one that carries the id of its drain
// timer. sendEvent() delivers straight to the host and the event loop does not run in between, so
// the real timer cannot drain the queue first.
void TestOvdHost::foreignTimerChangesNothing()
{
    OvdHost host(options());
    host.start();
    int drained = 0;
    connect(&host, &OvdHost::eventsHandled, this,
            [&drained](const QVector<ScannerEvent> &events) { drained += events.size(); });
    host.eventQueue.append({ "S1", "EPC", "01", "None", "Ok" });

    // Derived from the real id, so that the two surely differ.
    QTimerEvent foreign(host.drainTimer.timerId() + 1000);
    QCoreApplication::sendEvent(&host, &foreign);
    QCOMPARE(drained, 0);
    QCOMPARE(host.eventQueue.count(), 1);

    QTimerEvent own(host.drainTimer.timerId());
    QCoreApplication::sendEvent(&host, &own);
    QCOMPARE(drained, 1);
    QCOMPARE(host.eventQueue.count(), 0);
}

// What the drain takes reaches the registry, with one signal a drain, and
// the broker gets the list every period (a test's short one) and at the stop.
void TestOvdHost::scannersOfTheDrainedEvents()
{
    MosquittoRun broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber lists(broker.port(), QStringLiteral("orvikdemo/+/scanners"), QStringLiteral("host-lists"));
    QVERIFY(lists.start());
    // ServerName becomes the middle level of the topic, "orvikdemo/srv/scanners", which the
    // subscription's "+" matches.
    QVERIFY(writeFile(iniPath(), QStringLiteral("[Mqtt]\nEnabled=true\nHost=127.0.0.1\nPort=%1\n[History]\nServerName=srv\n")
                                     .arg(broker.port())
                                     .toUtf8()));

    OvdHost host(options());
    host.setScannersPublishInterval(200);
    QSignalSpy changed(&host, &OvdHost::scannersChanged);
    QSignalSpy seen(&host, &OvdHost::scannersSeenChanged);
    host.start();
    ScannerEvent answered{"SC01", "EPC", "01", "None", "Ok"};
    answered.received = QDateTime::currentDateTimeUtc();
    answered.peer = QHostAddress(QStringLiteral("192.0.2.7"));
    // An event without a scanner id is listed by its peer's address. It stands for three
    // exchanges, so this one entry of the queue has to count as three events and three timeouts.
    ScannerEvent flood = answered;
    flood.scannerId.clear();
    flood.result = EventResult::Timeout;
    flood.exchanges = 3;
    host.eventQueue.append(answered);
    host.eventQueue.append(flood);
    host.eventQueue.append(answered);
    // Three queued events from two sources: SC01 twice and the nameless one once. That makes two
    // registry entries but one signal of each kind, as the signals go by drain and not by event.
    host.drain();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(seen.count(), 1);
    QCOMPARE(host.scannersSeen(), 2);
    QCOMPARE(host.scanners().size(), 2);
    // The queue is empty now, and a drain that takes nothing must not announce a change.
    host.drain();
    QCOMPARE(changed.count(), 1);

    // Takes the newest message anew at each call, so the QTRY macros below can repeat it. Before
    // the first message it gives an empty array, whose size 0 just means another try.
    const auto lastList = [&lists] {
        const auto messages = lists.messages();
        return messages.isEmpty() ? QJsonArray()
                                  : QJsonDocument::fromJson(messages.last().second).object().value("scanners").toArray();
    };
    // Waits for a size, not for a first message, because a list published earlier may hold fewer
    // entries.
    QTRY_COMPARE_WITH_TIMEOUT(lastList().size(), 2, 30000);
    QCOMPARE(lists.messages().last().first, QStringLiteral("orvikdemo/srv/scanners"));
    // The one seen last first.
    QCOMPARE(lastList().at(0).toObject().value("scanner_id").toString(), QStringLiteral("SC01"));
    // SC01 was queued twice, and each of its events counts once as `exchanges` keeps its default.
    QCOMPARE(lastList().at(0).toObject().value("events").toInt(), 2);
    const QJsonObject byPeer = lastList().at(1).toObject();
    QCOMPARE(byPeer.value("scanner_id").toString(), QString());
    QCOMPARE(byPeer.value("events").toInt(), 3);
    QCOMPARE(byPeer.value("failures_by_result").toObject().value("timeout").toInt(), 3);

    // The period goes on: a list comes again without a change.
    const int before = lists.messages().size();
    QTRY_VERIFY_WITH_TIMEOUT(lists.messages().size() > before, 30000);
    // SC02 is queued right before the stop with no event loop in between, so both its drain and
    // the list that names it have to come from stop(). The third entry joins SC01 and the nameless
    // scanner.
    answered.scannerId = QStringLiteral("SC02");
    host.eventQueue.append(answered);
    host.stop();
    QTRY_COMPARE_WITH_TIMEOUT(lastList().size(), 3, 30000);
}

void TestOvdHost::listenAgainOnAnotherPort_data()
{
    // Whether the new port is also written to the INI file.
    QTest::addColumn<bool>("keep");
    QTest::newRow("for this run") << false;
    QTest::newRow("kept as Listen.Port") << true;
}

// A port that another program holds: the listener fails, and a second try
// on a free port serves scanners without a restart.
void TestOvdHost::listenAgainOnAnotherPort()
{
    QFETCH(bool, keep);

    // Port 4000 is in the file but is not used by this run, because the port in the start options
    // goes before it. That makes it a marker for whether the save at the stop touched the key.
    QVERIFY(writeFile(iniPath(), "[General]\nListen.Port=4000\n"));
    QTcpServer occupant;
    // The occupant lives to the end of the test, so its port stays taken during both tries.
    QVERIFY2(occupant.listen(QHostAddress::LocalHost, 0), qPrintable(occupant.errorString()));
    StartOptions taken = options();
    taken.port = occupant.serverPort();

    OvdHost host(taken);
    QSignalSpy failed(&host, &OvdHost::listenFailed);
    QSignalSpy listening(&host, &OvdHost::listening);
    host.start();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);

    // 0 means that no free port was found.
    const quint16 port = freeLoopbackPort();
    QVERIFY(port != 0);
    host.listenAgain(port, keep);
    QTRY_COMPARE_WITH_TIMEOUT(listening.count(), 1, 10000);
    QCOMPARE(listening.first().first().toString(), QStringLiteral("Listening on 127.0.0.1:%1").arg(port));
    QCOMPARE(host.listenPort(), port);
    // The second try must succeed at once, without another failure on the way.
    QCOMPARE(failed.count(), 1);
    QTcpSocket scanner;
    scanner.connectToHost(QHostAddress::LocalHost, port);
    // A real connection shows that the port is open and not merely announced.
    QVERIFY2(scanner.waitForConnected(10000), qPrintable(scanner.errorString()));

    host.stop();
    const QByteArray saved = readFile(iniPath());
    // The file is read after stop(), which saves it. With `keep` the key holds the new port;
    // without it 4000 stays, although the run listened elsewhere.
    QVERIFY2(saved.contains(keep ? QByteArray("Listen.Port=") + QByteArray::number(port) : "Listen.Port=4000"),
             saved.constData());
}

void TestOvdHost::listenAddressAndPeers_data()
{
    QTest::addColumn<QString>("general");       // lines of [General]
    QTest::addColumn<QString>("optionAddress"); // empty: none given
    // 0 cannot mark a missing port, since it is a valid choice: the system picks one. The third
    // row gives 0 and expects it to win over the 4000 in the file.
    QTest::addColumn<int>("optionPort");        // -1: none given
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("peers");

    const QString ini = QStringLiteral("Listen.IpAddress=10.1.2.3\nListen.Port=4000\n");
    QTest::newRow("defaults") << "" << "" << -1 << "0.0.0.0" << 20002 << "";
    QTest::newRow("INI") << ini << "" << -1 << "10.1.2.3" << 4000 << "";
    QTest::newRow("command line over INI") << ini << "localhost" << 0 << "localhost" << 0 << "";
    // Address and port are settled apart: the port comes from the command line while the address
    // still comes from the file.
    QTest::newRow("port alone") << ini << "" << 5000 << "10.1.2.3" << 5000 << "";
    QTest::newRow("allow list") << "Listen.AllowFrom=\"10.0.0.0/8, 127.0.0.1\"\n" << "" << -1 << "0.0.0.0"
                                << 20002 << "10.0.0.0/8, 127.0.0.1/32";
    // A list that is there but holds nothing usable admits nobody. It must not look like a missing
    // list, for which the text is empty.
    QTest::newRow("allow list without a usable entry")
        << "Listen.AllowFrom=,\n" << "" << -1 << "0.0.0.0" << 20002
        << "nobody (no usable Listen.AllowFrom entry)";
}

// The host is not started here: its constructor alone settles address, port and peers from the
// file and the options.
void TestOvdHost::listenAddressAndPeers()
{
    QFETCH(QString, general);
    QFETCH(QString, optionAddress);
    QFETCH(int, optionPort);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, peers);

    QVERIFY(writeFile(iniPath(), (QStringLiteral("[General]\n") + general).toUtf8()));
    StartOptions start;
    start.configDir = folder->path();
    // An option that was not given stays untouched in StartOptions, so the host can tell "not
    // given" from a given value.
    if (!optionAddress.isEmpty())
        start.address = optionAddress;
    if (optionPort >= 0)
        start.port = quint16(optionPort);
    const OvdHost host(start);
    QCOMPARE(host.listenAddress(), address);
    QCOMPARE(int(host.listenPort()), port);
    QCOMPARE(host.allowedPeers(), peers);
}

// `saved` is the whole file as it must look after the stop. In both rows the comment "# mine", the
// order of the sections and the tags survive, and the missing Logging key is added with its
// default.
void TestOvdHost::stopSavesTheFacesKeys_data()
{
    QTest::addColumn<int>("keys");
    QTest::addColumn<QByteArray>("saved");

    // The run's address and port are the command line's; the file keeps its own.
    const QByteArray general = "[General]\nListen.IpAddress=10.1.2.3\nListen.Port=4000\nLogging=false\n";
    const QByteArray tags = "\n[Tags]\n1\\UID=AA\n1\\Action=a_BUZZ\nsize=1\n";
    // The callback's 77 must not reach the file here: with the server's keys the [GUI] section
    // keeps its 50.
    QTest::newRow("the program's keys")
        << int(SettingsFile::ServerKeys) << general + "\n[GUI]\n# mine\nEventTable.MaxRows=50\n" + tags;
    // With all keys MaxRows changes in place, and the keys that the section lacked follow it.
    // Those that the callback leaves alone, such as the window's geometry, are written with their
    // defaults.
    QTest::newRow("all keys, with the face's values")
        << int(SettingsFile::AllKeys)
        << general + "\n[GUI]\n# mine\nEventTable.MaxRows=77\nEventDetails.Visible=true\n"
                     "EventTable.ColWidth=100, 110\nMainWindow.Geometry=@Rect(100 100 800 600)\n"
                     "MainWindow.IsMaximized=false\n" + tags;
}

void TestOvdHost::stopSavesTheFacesKeys()
{
    QFETCH(int, keys);
    QFETCH(QByteArray, saved);

    QVERIFY(writeFile(iniPath(), "[General]\nListen.IpAddress=10.1.2.3\nListen.Port=4000\n"
                                 "\n[GUI]\n# mine\nEventTable.MaxRows=50\n"
                                 "\n[Tags]\n1\\UID=AA\n1\\Action=a_BUZZ\nsize=1\n"));
    {
        // stop() is not called: the end of this scope destroys the host, and that alone has to
        // save the file before it is read below.
        OvdHost host(options());
        host.setSaveKeys(SettingsFile::Keys(keys), [](Settings &settings) {
            settings.maxRows = 77;
            settings.columnWidths = { 100, 110 };
        });
        host.start();
    }
    // Line by line, so that a failure names the first line that differs.
    QCOMPARE(readFile(iniPath()).split('\n'), saved.split('\n'));
}

// SIGHUP's reload reads the file even when nothing changed in it, and tells
// through the sink; after the stop nothing is read any more.
void TestOvdHost::reloadOnRequestUntilTheStop()
{
    QVERIFY(writeFile(iniPath(), greenTags().toUtf8()));
    OvdHost host(options());
    SinkLines told(host.sink());
    // Connected after the constructor has read the tags, so the first load is not counted.
    QSignalSpy reloads(host.tagSettings(), &TagSettings::reloaded);
    host.start();
    // This one entry comes from the file as the constructor read it.
    QCOMPARE(host.tagTable().count(), 1);

    host.reloadTags();
    const QString line
        = QStringLiteral("Tags reloaded from %1: 1 entries").arg(QDir::toNativeSeparators(iniPath()));
    QCOMPARE(told.count(line), 1);
    // The file is the same as before, yet the signal comes: a reload on request does not depend on
    // a change.
    QCOMPARE(reloads.count(), 1);

    host.stop();
    // Written after stop(), so that the save at the stop cannot overwrite it. If the reload still
    // read the file, the table would drop from 1 entry to 0.
    QVERIFY(writeFile(iniPath(), QByteArray("[Tags]\n")));
    host.reloadTags();
    QCOMPARE(reloads.count(), 1);
    QCOMPARE(host.tagTable().count(), 1);
}

void TestOvdHost::reloadThatCannotReadKeepsTheTable_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("count");   // UIDs in the table after the reload
    // Rows with ": " leave out the reason, as its wording depends on the system. The last row
    // leaves this empty because its line has another form.
    QTest::addColumn<QString>("told"); // the start of the line, after "<path>"

    QTest::newRow("file removed") << "remove" << 1 << ": No such file or directory; keeping 1 entries";
    // Denied even to root, who reads any file whatever its mode.
    QTest::newRow("a folder in its place") << "folder" << 1 << ": ";
    QTest::newRow("no read permission") << "chmod" << 1 << ": ";
    // This file can be read and has no [Tags] section, so its answer "no tags" is taken and the
    // table becomes empty.
    QTest::newRow("readable without tags") << "empty" << 0 << "";
}

// An editor's save that is half done, or a file removed, must not take every
// action from the scanners; a file that is there and says no tags does.
void TestOvdHost::reloadThatCannotReadKeepsTheTable()
{
    QFETCH(QString, change);
    QFETCH(int, count);
    QFETCH(QString, told);

    QVERIFY(writeFile(iniPath(), greenTags().toUtf8()));
    OvdHost host(options());
    SinkLines lines(host.sink());
    QSignalSpy reloads(host.tagSettings(), &TagSettings::reloaded);
    // The host is not started in this test; the table is filled by the constructor, and
    // reloadTags() works without a listener.
    QCOMPARE(host.tagTable().count(), 1);

    if (change == QLatin1String("remove")) {
        QVERIFY(QFile::remove(iniPath()));
    } else if (change == QLatin1String("folder")) {
        QVERIFY(QFile::remove(iniPath()) && QDir().mkdir(iniPath()));
    } else if (change == QLatin1String("chmod")) {
        QVERIFY(QFile::setPermissions(iniPath(), QFileDevice::WriteOwner));
        // Tries the file instead of asking for the user, because what matters is whether the mode
        // keeps this process from reading.
        if (QFile(iniPath()).open(QIODevice::ReadOnly))
            QSKIP("this user reads the file whatever its mode (root)");
    } else {
        QVERIFY(writeFile(iniPath(), QByteArray("[General]\nLogging=false\n")));
    }
    host.reloadTags();

    QCOMPARE(host.tagTable().count(), count);
    // The entries and the table made from them must agree, whether they were kept or replaced.
    QCOMPARE(host.tagSettings()->entries().size(), count);
    const QString path = QDir::toNativeSeparators(iniPath());
    // A count of 1 means the old table was kept, which has a line of its own; 0 means the file was
    // read and had no tags.
    const QString line = count > 0 ? QStringLiteral("Tags not reloaded: cannot read %1%2").arg(path, told)
                                   : QStringLiteral("Tags reloaded from %1: 0 entries").arg(path);
    QCOMPARE(lines.lines().size(), 1);
    QVERIFY2(lines.lines().first().startsWith(line), qPrintable(lines.lines().first()));
    if (count > 0)
        QVERIFY2(lines.lines().first().endsWith(QLatin1String("; keeping 1 entries")), qPrintable(lines.lines().first()));
    // The signal comes in each row, also when nothing could be read and the old entries stay. A
    // receiver cannot take it as a sign that the table changed.
    QCOMPARE(reloads.count(), 1);
}

// The host is not started, so the queue holds just what the test puts there and flushLog() runs
// only when called.
void TestOvdHost::flushLogAppendsInQueueOrder()
{
    OvdHost host(options());

    host.flushLog();
    QVERIFY2(!QFile::exists(logPath()), "an empty queue leaves the file alone");

    // A line from before shows that the flush appends to the file and does not replace it.
    QVERIFY(writeFile(logPath(), "earlier line\n"));
    host.logQueue.append(QStringLiteral("first"));
    host.logQueue.append(QStringLiteral("second \u00e4"));
    // append() queues a line as it is, while writeLog() puts a prefix before it that ends in " ::
    // ".
    host.logQueue.writeLog(QStringLiteral("SRV: third"));
    host.flushLog();
    QCOMPARE(host.logQueue.count(), 0);
    // The file is closed again after the flush and not held open between two of them.
    QVERIFY(!host.logWriter.isOpen());

    // Decodes with the system's local encoding, so the umlaut in the second line has to pass
    // through that encoding unharmed.
    const QStringList lines = QString::fromLocal8Bit(readFile(logPath())).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 5); // the last one is what follows the final "\n"
    QCOMPARE(lines.at(0), QStringLiteral("earlier line"));
    QCOMPARE(lines.at(1), QStringLiteral("first"));
    QCOMPARE(lines.at(2), QStringLiteral("second \u00e4"));
    QVERIFY2(lines.at(3).endsWith(QLatin1String(" :: SRV: third")), qPrintable(lines.at(3)));
    QCOMPARE(lines.at(4), QString());
    // Lines end in a bare "\n" on each platform.
    QVERIFY(!readFile(logPath()).contains('\r'));
}

void TestOvdHost::flushLogDropsLinesWhenFileCannotOpen()
{
    OvdHost host(options());
    SinkLines told(host.sink());
    // A directory in the log file's place cannot be opened as a file.
    QVERIFY(QDir().mkpath(logPath()));
    // Three failed flushes in a row, so that a message repeated at each of them would show.
    for (int tick = 0; tick < 3; ++tick) {
        host.logQueue.append(QStringLiteral("one"));
        host.logQueue.append(QStringLiteral("two"));
        host.flushLog();
        // Nothing is kept for later: nothing piles up.
        QCOMPARE(host.logQueue.count(), 0);
    }
    // Six lines were dropped in three flushes, but the failure is told once, so a lasting fault
    // does not flood the sink.
    QCOMPARE(told.lines().size(), 1);
    QVERIFY2(told.lines().first().startsWith(QStringLiteral("Cannot open the log file %1: ")
                                                 .arg(QDir::toNativeSeparators(logPath()))),
             qPrintable(told.lines().first()));

    // With the folder gone the next flush has to open the file by itself: one failure does not
    // turn logging off. The file then holds "three" alone, as the six dropped lines do not come
    // back.
    QVERIFY(QDir(logPath()).removeRecursively());
    host.logQueue.append(QStringLiteral("three"));
    host.flushLog();
    QCOMPARE(host.logQueue.count(), 0);
    QCOMPARE(readFile(logPath()), QByteArray("three\n"));
}

OVD_TEST_GUILESS_MAIN(TestOvdHost)
#include "tst_ovdhost.moc"
