/*
 * Calls the event ring, the query limit parser, the settings reader and the activity series
 * directly and compares what they return. A slot with a _data partner is table-driven: Qt Test
 * runs the partner first, then the slot once for each row, and QFETCH takes the columns by name,
 * so a column's name and type must agree on both sides. The objects under test are created inside
 * the slots, so no state passes from one row or test to the next.
 */
#include "web/activityseries.h"
#include "web/eventring.h"
#include "web/querylimit.h"
#include "web/websettings.h"
#include "support/testmain.h"
#include "stores/scannerevent.h"

#include <QJsonArray>

#include <QtTest>

// The web interface's small parts: the ring of recent events, the limit of
// a query, the [Web] section, and the hour of activity.
class TestWebParts : public QObject
{
    Q_OBJECT

private slots:
    void ringNewestFirst_data();
    void ringNewestFirst();
    void limit_data();
    void limit();
    void settings_data();
    void settings();
    void secretsAsDeclared();
    void windowServesOnlyWhenAsked_data();
    void windowServesOnlyWhenAsked();
    void activityByMinute();
};

void TestWebParts::ringNewestFirst_data()
{
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("empty") << 0 << 5 << QList<int>();
    QTest::newRow("fewer than the limit") << 3 << 5 << QList<int>{3, 2, 1};
    QTest::newRow("full, wrapped") << EventRing::Capacity + 2 << 3
                                   << QList<int>{EventRing::Capacity + 2, EventRing::Capacity + 1, EventRing::Capacity};
    // An empty list although events were appended is a marker: ringNewestFirst() then checks the
    // whole ring by counting. The limit of Capacity + 10 asks for more than is held and must be
    // cut to Capacity.
    QTest::newRow("full, all") << EventRing::Capacity + 2 << EventRing::Capacity + 10 << QList<int>();
}

void TestWebParts::ringNewestFirst()
{
    QFETCH(int, appended);
    QFETCH(int, limit);
    QFETCH(QList<int>, expected);

    EventRing ring;
    for (int i = 1; i <= appended; ++i) {
        ScannerEvent event;
        event.scannerId = QString::number(i);
        ring.append(event);
    }
    const QVector<ScannerEvent> newest = ring.newest(limit);
    if (expected.isEmpty() && appended > 0) {
        // The whole ring: the newest Capacity, each once, in order.
        QCOMPARE(newest.size(), EventRing::Capacity);
        // With Capacity + 2 appended, index 0 must hold id Capacity + 2 and the last index,
        // Capacity - 1, id 3: ids 1 and 2 were overwritten.
        for (int i = 0; i < newest.size(); ++i)
            QCOMPARE(newest.at(i).scannerId.toInt(), appended - i);
        return;
    }
    QCOMPARE(newest.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(newest.at(i).scannerId.toInt(), expected.at(i));
}

void TestWebParts::limit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("limit");

    // A null string stands for a parameter that was not given; the result is then the fallback of
    // 50 that limit() passes.
    QTest::newRow("absent: the fallback") << QString() << true << 50;
    QTest::newRow("1") << QStringLiteral("1") << true << 1;
    QTest::newRow("the highest") << QStringLiteral("1000") << true << 1000;
    QTest::newRow("leading zeros") << QStringLiteral("007") << true << 7;
    QTest::newRow("empty") << QStringLiteral("") << false << 0;
    QTest::newRow("0") << QStringLiteral("0") << false << 0;
    QTest::newRow("above the highest") << QStringLiteral("1001") << false << 0;
    // Too large for a 32-bit int: it must be refused, not wrapped into some number that happens to
    // be in range.
    QTest::newRow("would overflow") << QStringLiteral("99999999999") << false << 0;
    QTest::newRow("sign") << QStringLiteral("+5") << false << 0;
    QTest::newRow("blank") << QStringLiteral(" 5") << false << 0;
    QTest::newRow("exponent") << QStringLiteral("1e3") << false << 0;
    // U+0665 is a digit five to QChar::isDigit(), so a check by that function would let it
    // through; only ASCII digits count.
    QTest::newRow("Arabic-Indic digit") << QString(QChar(0x0665)) << false << 0;
}

void TestWebParts::limit()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, limit);

    int taken = 0;
    QCOMPARE(queryLimit(text, 50, 1000, taken), ok);
    if (ok)
        QCOMPARE(taken, limit);
}

void TestWebParts::settings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<int>("problems");

    QTest::newRow("none") << QByteArray() << true << "127.0.0.1" << 20080 << false << 0;
    // Port 0 must survive as a value of its own and not be replaced by the default: binding to it
    // lets the system choose a free port.
    QTest::newRow("off, any free port") << QByteArray("[Web]\nEnabled=no\nPort=0\n") << false << "127.0.0.1" << 0
                                        << false << 0;
    QTest::newRow("empty address") << QByteArray("[Web]\nAddress= \n") << true << "127.0.0.1" << 20080 << false << 0;
    // Above 65535, the highest port. Cut to 16 bits it would become 70000 - 65536 = 4464; instead
    // the default stands and one problem is reported.
    QTest::newRow("port out of range") << QByteArray("[Web]\nPort=70000\n") << true << "127.0.0.1" << 20080 << false
                                       << 1;
    QTest::newRow("tokens, comma-separated")
        << QByteArray("[Web]\nAddress=0.0.0.0\nTokens=a1,b2\n") << true << "0.0.0.0" << 20080 << true << 0;
    // Splitting at the comma leaves only blank entries, and these must not count as credentials.
    QTest::newRow("blank tokens are none") << QByteArray("[Web]\nReadOnlyTokens=\" , \"\n") << true << "127.0.0.1"
                                           << 20080 << false << 0;
    QTest::newRow("password hash") << QByteArray("[Web]\nPasswordHash=x\n") << true << "127.0.0.1" << 20080 << true
                                   << 0;
}

void TestWebParts::settings()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, enabled);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(bool, credentials);
    QFETCH(int, problems);

    const IniDocument document(ini);
    QVector<IniProblem> found;
    const WebSettings web = WebSettings::read(document, found);
    QCOMPARE(web.enabled, enabled);
    QCOMPARE(web.address, address);
    QCOMPARE(int(web.port), port);
    QCOMPARE(web.hasCredentials(), credentials);
    QCOMPARE(found.size(), problems);
}

// A file that holds a web secret is kept to its owner like one with a
// password: the file's check knows each secret by its name.
void TestWebParts::secretsAsDeclared()
{
    int secrets = 0;
    for (const SettingDeclaration &setting : WebSettings::declarations()) {
        QCOMPARE(SettingDeclaration::isSecretKey(setting.key), setting.secret);
        secrets += setting.secret ? 1 : 0;
    }
    // The loop above also passes when a key is missing from both the declaration's flag and
    // isSecretKey(). The fixed count catches that, and must be raised with each new secret.
    QCOMPARE(secrets, 3);
}

void TestWebParts::windowServesOnlyWhenAsked_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("window");
    QTest::addColumn<int>("problems");

    // A [Web] section without Enabled does not count as asking: the third argument of read()
    // decides, true when left out.
    QTest::newRow("not written") << QByteArray("[Web]\nPort=0\n") << true << false << 0;
    QTest::newRow("true") << QByteArray("[Web]\nEnabled=true\n") << true << true << 0;
    QTest::newRow("off") << QByteArray("[Web]\nEnabled=off\n") << false << false << 0;
    QTest::newRow("no flag: the program's default") << QByteArray("[Web]\nEnabled=maybe\n") << true << false << 1;
}

void TestWebParts::windowServesOnlyWhenAsked()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, service);
    QFETCH(bool, window);
    QFETCH(int, problems);

    const IniDocument document(ini);
    QVector<IniProblem> found;
    QCOMPARE(WebSettings::read(document, found).enabled, service);
    QCOMPARE(WebSettings::read(document, found, false).enabled, window);
    // Both readings append to the same list, so a bad flag is reported twice: "maybe" gives 2 * 1
    // problems.
    QCOMPARE(found.size(), 2 * problems);
}

// Each event in the minute it was received; the answer times by nearest
// rank; a slot that a later minute took over forgets the earlier one.
void TestWebParts::activityByMinute()
{
    // Half a minute into 13:07, so the 60 minutes shown run from 12:08 at index 0 to the
    // unfinished 13:07 at index 59.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-07T13:07:30Z"), Qt::ISODate);
    const auto at = [](const char *time, EventResult result, qint64 answerMs = -1, int exchanges = 1) {
        ScannerEvent event;
        event.received = QDateTime::fromString(QLatin1String(time), Qt::ISODateWithMs);
        event.result = result;
        event.answerMs = answerMs;
        event.exchanges = exchanges;
        return event;
    };
    ActivitySeries series;
    // One hundred answers of 500 down to 401 ms, added in falling order so that the ranks come out
    // right only if the times are sorted. All fall in the last millisecond that still belongs to
    // 13:05.
    for (int ms = 500; ms > 400; --ms)
        series.add(at("2026-03-07T13:05:59.999Z", EventResult::Answered, ms));
    // Its five exchanges count as five failed events. With the 100 answers and the one not sent,
    // 13:05 has 106 events, 6 of them failed.
    series.add(at("2026-03-07T13:05:00.000Z", EventResult::BadFrame, -1, 5));
    series.add(at("2026-03-07T13:05:10Z", EventResult::NotSent));
    series.add(at("2026-03-07T12:06:10Z", EventResult::Answered, 900));
    series.add(at("2026-03-07T13:07:00Z", EventResult::NoOutput));
    series.add(ScannerEvent());

    const QJsonArray minutes = series.json(now).value(QStringLiteral("minutes")).toArray();
    QCOMPARE(minutes.size(), ActivitySeries::Minutes);
    QCOMPARE(minutes.first().toObject().value(QStringLiteral("start")).toString(),
             QStringLiteral("2026-03-07T12:08:00Z"));
    const auto minute = [&](int index) { return minutes.at(index).toObject(); };
    QCOMPARE(minute(59).value(QStringLiteral("start")).toString(), QStringLiteral("2026-03-07T13:07:00Z"));
    // Of the 100 sorted times 401 to 500, the median is the 50th, 450, and p99 the 99th, 499. The
    // two failures with an answerMs of -1 do not shift the ranks.
    QCOMPARE(minute(57),
             QJsonObject({{QStringLiteral("start"), QStringLiteral("2026-03-07T13:05:00Z")},
                          {QStringLiteral("events"), 106},
                          {QStringLiteral("failed"), 6},
                          {QStringLiteral("latency_ms"),
                           QJsonObject{{QStringLiteral("median"), 450},
                                       {QStringLiteral("p99"), 499},
                                       {QStringLiteral("max"), 500}}}}));
    // 12:06 is an hour before 13:06 and shares its slot: shown in neither.
    QCOMPARE(minute(58).value(QStringLiteral("events")).toInt(), 0);
    QVERIFY(minute(58).value(QStringLiteral("latency_ms")).isNull());
    QCOMPARE(minute(59).value(QStringLiteral("events")).toInt(), 1);
    QCOMPARE(minute(59).value(QStringLiteral("failed")).toInt(), 0);
    QVERIFY(minute(59).value(QStringLiteral("latency_ms")).isNull());

    // Takes over the slot last used by 12:06: the count must start again at 1, and the maximum
    // must be 7, not the earlier 900.
    series.add(at("2026-03-07T13:06:01Z", EventResult::Answered, 7));
    const QJsonObject taken = series.json(now).value(QStringLiteral("minutes")).toArray().at(58).toObject();
    QCOMPARE(taken.value(QStringLiteral("events")).toInt(), 1);
    QCOMPARE(taken.value(QStringLiteral("latency_ms")).toObject().value(QStringLiteral("max")).toInt(), 7);

    // An hour on, the old minutes are gone.
    const QJsonArray later = series.json(now.addSecs(3600)).value(QStringLiteral("minutes")).toArray();
    // The hour shown is now 13:08 to 14:07, and nothing was added since. So json() itself must
    // leave out slots that are too old; clearing them in add() alone would not do.
    for (const QJsonValue &value : later)
        QCOMPARE(value.toObject().value(QStringLiteral("events")).toInt(), 0);
}

// The Q_OBJECT class is declared in a .cpp, so moc's output has to be included after it, or the
// meta-object is missing when linking.
OVD_TEST_GUILESS_MAIN(TestWebParts)
#include "tst_webparts.moc"
