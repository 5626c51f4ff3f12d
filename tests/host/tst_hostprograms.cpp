#include "hosttestsupport.h"
#include "support/mosquittorun.h"
#include "support/servicerun.h"
#include "support/testmain.h"

#include <csignal>

// Both programs stop the same way, being faces of the same host.
class TestHostPrograms : public QObject
{
    Q_OBJECT

private slots:
    void answeredBeforeSigtermReachesEveryConsumer_data();
    void answeredBeforeSigtermReachesEveryConsumer();
};

void TestHostPrograms::answeredBeforeSigtermReachesEveryConsumer_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("prints");

    QTest::newRow("service") << QStringLiteral(OVD_SERVER_PROGRAM) << QStringList() << true;
#ifdef OVD_PROGRAM // a build without the desktop program has no window
    QTest::newRow("window") << QStringLiteral(OVD_PROGRAM)
                            << QStringList {QStringLiteral("-platform"), QStringLiteral("offscreen")}
                            << false;
#endif
}

// SIGTERM comes while every answer waits in its 500 ms pause: each scanner
// still gets its answer, and its event reaches stdout, the history and the
// broker before the program ends.
void TestHostPrograms::answeredBeforeSigtermReachesEveryConsumer()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, prints);
    constexpr int Count = 20;

    MosquittoRun broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    MqttSubscriber events(broker.port(), QStringLiteral("orvikdemo/+/event"),
                          QStringLiteral("programs-events"));
    QVERIFY(events.start());
    ServiceRun run(program);
    QVERIFY(
        run.start(QStringLiteral("[General]\nLogging=true\n[Mqtt]\nEnabled=true\nHost=127.0.0.1\nPort=%1\n")
                          .arg(broker.port())
                      + greenTags(),
                  arguments));

    Scanners scanners(run.port(), Count);
    QTRY_VERIFY_WITH_TIMEOUT(
        run.logMessages().filter(QStringLiteral("EVT: Connected to peer")).size() == Count, 60000);
    run.signal(SIGTERM);
    QStringList answered = scanners.answered();
    answered.sort();
    QCOMPARE(answered.size(), Count);
    QCOMPARE(run.waitForExit(), 0);

    if (prints) {
        const QStringList lines = run.outputLines();
        QCOMPARE(lines.size(), Count);
        for (const QString &uid : qAsConst(answered))
            QCOMPARE(lines.filter(QStringLiteral(" Barcode %1 ").arg(uid)).size(), 1);
    }
    QCOMPARE(historyUids(run.configDir() + QStringLiteral("/events.sqlite")), answered);
    QTRY_COMPARE_WITH_TIMEOUT(brokerUids(events).size(), Count, 30000);
    QCOMPARE(brokerUids(events), answered);
}

OVD_TEST_GUILESS_MAIN(TestHostPrograms)
#include "tst_hostprograms.moc"
