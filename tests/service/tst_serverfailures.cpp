/*
 * Makes exchanges with a scanner go wrong in chosen ways and compares what three consumers of the
 * resulting event were told: stdout, the SQLite history and an MQTT subscriber. One broker serves
 * all tests, while a new server and a new subscriber are started for each attempt. The subscriber
 * comes before the server, so that no event is missed. Stdout and the history are read after the
 * server has exited, when nothing more can be added. Record holds the fields that are compared or
 * summed.
 */
#include "support/mosquittorun.h"
#include "support/rawpeer.h"
#include "support/scannerframes.h"
#include "support/servicerun.h"
#include "support/testmain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// Scanner SC01 with a barcode and the trigger pressed.
QByteArray notification(const QByteArray &barcode)
{
    return eventNotification("SC01", 0xC2, 0x00, barcode, 0x01);
}

// Flipping the lowest bit changes the last byte whatever its value was, and leaves the payload and
// the length alone, so only the checksum is wrong. The argument is a copy and must not be empty.
QByteArray withBadCrc(QByteArray bytes)
{
    bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x01);
    return bytes;
}

// The arg() calls run one after the other, so general must not contain a "%" followed by a digit:
// the second call could take it for a place to put the port. Entry 2 has no '_' in its action and
// therefore gives no output.
QString ini(quint16 brokerPort, const QString &general)
{
    return QStringLiteral("[General]\nLogging=true\n%1\n"
                          "[Tags]\n1\\UID=1234\n1\\Action=Ok_LED-Green,0,10\n2\\UID=5678\n2\\Action=Quiet\nsize=2\n"
                          "[Mqtt]\nEnabled=true\nHost=127.0.0.1\nPort=%2\nTopicPrefix=svc\nClientId=svc-failures\n")
        .arg(general)
        .arg(brokerPort);
}

// What the scanner does after connecting. Sends and Silent both wait for the server to close; the
// other two end the connection themselves.
enum class Peer { Sends, SendsThenCloses, SendsThenResetsInPause, Silent };

struct Record
{
    QString result;
    QString detail;
    int exchanges = 0;
};

// The rows of the history, in order.
QList<Record> historyRows(const QString &file, QString &error)
{
    // On failure error is filled and the list stays empty, as next() returns false on a query that
    // did not run. On success error is left untouched, so callers pass an empty string and check
    // that it still is.
    QList<Record> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(file);
        QSqlQuery query(db);
        if (!db.open() || !query.exec(QStringLiteral("SELECT result, detail, exchanges FROM events ORDER BY id"))) {
            error = query.lastError().text() + db.lastError().text();
        }
        while (query.next())
            rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toInt()});
    }
    // Must come after the block above: Qt wants the database and query objects of a connection
    // gone before it is removed. Removing it frees the name "check" for the next call.
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return rows;
}

Record recordOf(const QByteArray &json)
{
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // The key is left out for a single exchange, so its absence counts as 1.
    return {object.value("result").toString(), object.value("detail").toString(),
            object.value("exchanges").toInt(1)};
}

} // namespace

// Lets Peer be a column of test data, which Qt keeps in its meta-type system. The macro has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Peer)

// orvikdemo-server --json with its SQLite history and a real broker: every
// way an exchange can end gives one event, with the same result, on stdout,
// in the history and on MQTT.
class TestServerFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneEventPerExchange_data();
    void oneEventPerExchange();
    void floodIsSummarised();

private:
    MosquittoRun broker;
    // Numbers the client IDs across rows and attempts. An MQTT broker drops the older of two
    // connections that use the same ID.
    int subscribers = 0;
};

void TestServerFailures::initTestCase()
{
    QVERIFY2(broker.start(), qPrintable(broker.output()));
}

void TestServerFailures::oneEventPerExchange_data()
{
    QTest::addColumn<QString>("general");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("detail");

    QTest::newRow("good") << QString() << notification("1234") << Peer::Sends << "answered" << "";
    QTest::newRow("action without outputs") << QString() << notification("5678") << Peer::Sends << "no_output" << "";
    QTest::newRow("bad CRC") << QString() << withBadCrc(notification("1234")) << Peer::Sends << "bad_frame"
                             << "CRC error";
    // The frame has 29 bytes and only the first 13 are sent before the close, which is what the
    // detail reports.
    QTest::newRow("frame cut off by the close") << QString() << notification("1234").left(13)
                                                << Peer::SendsThenCloses << "truncated"
                                                << "closed by the peer after 13 of 29 bytes";
    // Arrives as a complete frame, unlike the row above: here it is the payload of 3 bytes that
    // ends too early, so the detail differs although the result is the same.
    QTest::newRow("notification too short") << QString() << scannerFrame(QByteArray::fromHex("22 00 81"))
                                            << Peer::Sends << "truncated" << "truncated event notification";
    QTest::newRow("silent peer") << QString() << QByteArray() << Peer::Silent << "timeout"
                                 << "receive timeout after no byte";
    QTest::newRow("outside the allow list") << QStringLiteral("Listen.AllowFrom=10.0.0.0/8") << notification("1234")
                                            << Peer::Sends << "refused"
                                            << "not in Listen.AllowFrom, connection closed";
    QTest::newRow("reset during the pause") << QString() << notification("1234") << Peer::SendsThenResetsInPause
                                            << "not_sent" << "";
}

void TestServerFailures::oneEventPerExchange()
{
    QFETCH(QString, general);
    QFETCH(QByteArray, sent);
    QFETCH(Peer, peer);
    QFETCH(QString, result);
    QFETCH(QString, detail);

    // A reset that overtakes the frame makes another failure: tried again.
    for (int attempt = 1;; ++attempt) {
        MqttSubscriber events(broker.port(), QStringLiteral("svc/+/event"),
                              QStringLiteral("failures-%1").arg(++subscribers));
        QVERIFY(events.start());
        ServiceRun run;
        QVERIFY(run.start(ini(broker.port(), general), {QStringLiteral("--json")}));

        RawPeer scanner;
        QVERIFY2(scanner.connectTo(run.port()), qPrintable(scanner.errorString()));
        const quint16 scannerPort = scanner.localPort();
        if (!sent.isEmpty())
            scanner.send(sent); // a refused peer may see the close first
        if (peer == Peer::SendsThenCloses) {
            scanner.close();
        } else if (peer == Peer::SendsThenResetsInPause) {
            // The log line shows that the server has the frame. Waiting for it, rather than for a
            // fixed time, puts the reset after the reception and before the answer.
            QTRY_VERIFY_WITH_TIMEOUT(!run.logMessages().filter(QStringLiteral("EVT: << ")).isEmpty(), 10000);
            scanner.reset();
        } else {
            QVERIFY2(scanner.waitUntilClosed(15000), "the server did not close the connection");
        }
        QVERIFY(run.waitForOutputLines(1));
        run.signal(SIGTERM);
        QCOMPARE(run.waitForExit(), 0);

        const QStringList lines = run.outputLines();
        QCOMPARE(lines.size(), 1);
        // Kept as bytes, because the MQTT payload is later compared with exactly this line.
        const QByteArray json = lines.first().toUtf8();
        const Record printed = recordOf(json);
        // Attempts 1 and 2 may start over with a new server and subscriber. The third is judged as
        // it is, so the loop ends.
        if (peer == Peer::SendsThenResetsInPause && printed.result != result && attempt < 3)
            continue;
        QCOMPARE(printed.result, result);
        QCOMPARE(printed.detail, detail);
        QCOMPARE(printed.exchanges, 1);
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        QCOMPARE(object.value("peer").toString(), QStringLiteral("127.0.0.1:%1").arg(scannerPort));
        // Left out at their usual values.
        QCOMPARE(object.contains("detail"), !detail.isEmpty());
        QVERIFY(!object.contains("exchanges"));

        QString error;
        const QList<Record> rows = historyRows(run.configDir() + QStringLiteral("/events.sqlite"), error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().result, result);
        QCOMPARE(rows.first().detail, detail);
        QCOMPARE(rows.first().exchanges, 1);

        QTRY_COMPARE_WITH_TIMEOUT(events.messages().size(), 1, 30000);
        QCOMPARE(events.messages().first().second, json);
        // In these three results the notification was read, so the scanner's ID is known and forms
        // the topic. In the others "%" stands in its place: a refused peer gives "svc/%/event".
        const QString scannerLevel = result == QLatin1String("answered") || result == QLatin1String("no_output")
                || result == QLatin1String("not_sent")
            ? QStringLiteral("SC01")
            : QStringLiteral("%");
        QCOMPARE(events.messages().first().first, QStringLiteral("svc/%1/event").arg(scannerLevel));
        break;
    }
}

// Bad frames from one peer as fast as it can: far fewer events than
// exchanges, and every consumer accounts for each exchange.
void TestServerFailures::floodIsSummarised()
{
    constexpr int Count = 60;
    MqttSubscriber events(broker.port(), QStringLiteral("svc/+/event"),
                          QStringLiteral("failures-%1").arg(++subscribers));
    QVERIFY(events.start());
    ServiceRun run;
    QVERIFY(run.start(ini(broker.port(), QString()), {QStringLiteral("--json")}));
    const QByteArray bad = withBadCrc(notification("1234"));
    // One connection after the other, each waited for until the server closes it, so exactly 60
    // exchanges have ended before the stop.
    for (int i = 0; i < Count; ++i) {
        RawPeer scanner;
        QVERIFY2(scanner.connectTo(run.port()), qPrintable(scanner.errorString()));
        QVERIFY(scanner.send(bad));
        QVERIFY2(scanner.waitUntilClosed(15000), "the server did not close the connection");
    }
    // Exchanges held back for a summary must be reported by the time the server exits, as the sums
    // are taken right after it.
    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);

    int printed = 0;
    const QStringList lines = run.outputLines();
    for (const QString &line : lines) {
        const Record record = recordOf(line.toUtf8());
        QCOMPARE(record.result, QStringLiteral("bad_frame"));
        // Adds up exchanges, not lines: lines standing for 1, 1 and 58 exchanges would give the
        // expected 60.
        printed += record.exchanges;
    }
    QCOMPARE(printed, Count);
    // Without summaries there would be 60 lines; fewer than 30 are accepted.
    QVERIFY2(lines.size() < Count / 2, qPrintable(lines.join('\n')));

    QString error;
    int stored = 0;
    const QList<Record> rows = historyRows(run.configDir() + QStringLiteral("/events.sqlite"), error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const Record &row : rows)
        stored += row.exchanges;
    QCOMPARE(stored, Count);
    QCOMPARE(rows.size(), lines.size());

    // The subscriber is a separate client that may lag behind the server's exit, so its messages
    // are waited for before they are summed.
    QTRY_COMPARE_WITH_TIMEOUT(events.messages().size(), lines.size(), 30000);
    int published = 0;
    for (const auto &message : events.messages())
        published += recordOf(message.second).exchanges;
    QCOMPARE(published, Count);
}

OVD_TEST_GUILESS_MAIN(TestServerFailures)
#include "tst_serverfailures.moc"
