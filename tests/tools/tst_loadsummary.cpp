/*
 * Checks how LoadSummary counts outcomes, works out latency percentiles and prints them. Results
 * are built by hand with resultOf, so no network or clock takes part. The percentile rows run
 * through two partial summaries that are merged, while the output tests fill a single summary
 * directly.
 */
#include "tools/scanner/loadsummary.h"
#include "support/testmain.h"

namespace {

// The summary takes nanoseconds: 502.5 ms becomes 502500000.
ExchangeResult resultOf(ExchangeResult::Outcome outcome, double milliseconds = 0)
{
    ExchangeResult result;
    result.outcome = outcome;
    result.roundTripNs = qint64(milliseconds * 1e6);
    return result;
}

} // namespace

class TestLoadSummary : public QObject
{
    Q_OBJECT

private slots:
    void percentiles_data();
    void percentiles();
    void json();
    void jsonWithoutAnswers();
};

void TestLoadSummary::percentiles_data()
{
    QTest::addColumn<QList<double>>("latencies");
    QTest::addColumn<double>("percent");
    QTest::addColumn<double>("expected");

    QList<double> hundred;
    for (int i = 100; i >= 1; --i)
        hundred.append(i);
    // The expected values are measured latencies, not interpolated ones: the median of 1..100 is
    // 50, not 50.5. The list is filled in descending order, so the result cannot rest on sorted
    // input.
    QTest::newRow("1..100 min") << hundred << 0.0 << 1.0;
    QTest::newRow("1..100 median") << hundred << 50.0 << 50.0;
    QTest::newRow("1..100 p90") << hundred << 90.0 << 90.0;
    QTest::newRow("1..100 p99") << hundred << 99.0 << 99.0;
    QTest::newRow("1..100 max") << hundred << 100.0 << 100.0;
    // 99 percent of ten values is 9.9, rounded up to the tenth; 90 percent is exactly the ninth.
    QTest::newRow("ten values p99 is the largest")
        << QList<double>{ 5, 1, 9, 3, 7, 2, 8, 4, 6, 10 } << 99.0 << 10.0;
    QTest::newRow("ten values p90 is the ninth") << QList<double>{ 5, 1, 9, 3, 7, 2, 8, 4, 6, 10 }
                                                 << 90.0 << 9.0;
    QTest::newRow("one value") << QList<double>{ 502.5 } << 50.0 << 502.5;
}

void TestLoadSummary::percentiles()
{
    QFETCH(QList<double>, latencies);
    QFETCH(double, percent);

    // Spread over two partial summaries, as the workers of a run deliver them.
    LoadSummary first;
    LoadSummary second;
    // Even indexes go to second and odd ones to first, so with the single-value row first holds no
    // answered exchange at all.
    for (int i = 0; i < latencies.size(); ++i)
        (i % 2 ? first : second).add(resultOf(ExchangeResult::Answered, latencies.at(i)));
    // At 1e6 ms this timeout would become the maximum if it counted as a latency. It may only
    // raise sent(), hence the size plus one below.
    first.add(resultOf(ExchangeResult::TimedOut, 1e6));
    LoadSummary summary;
    summary.merge(first);
    summary.merge(second);

    QCOMPARE(summary.sent(), latencies.size() + 1);
    QCOMPARE(summary.answered(), latencies.size());
    QTEST(summary.latencyPercentileMs(percent), "expected");
}

void TestLoadSummary::json()
{
    LoadSummary summary;
    summary.add(resultOf(ExchangeResult::Answered, 503.26));
    summary.add(resultOf(ExchangeResult::Closed));
    summary.add(resultOf(ExchangeResult::Answered, 501));
    summary.add(resultOf(ExchangeResult::TimedOut));
    summary.add(resultOf(ExchangeResult::Malformed));
    summary.add(resultOf(ExchangeResult::Answered, 520.06));
    summary.setWallSeconds(1.5);

    // The sorted latencies are 501, 503.26 and 520.06. The median is the second, printed as 503.3;
    // p90 and p99 both land on the third, printed as 520.1.
    QCOMPARE(summary.toJson(),
             QStringLiteral("{\"sent\":6,\"answered\":3,\"closed\":1,\"timeouts\":1,"
                            "\"malformed\":1,\"latency_ms\":{\"min\":501.0,\"median\":503.3,"
                            "\"p90\":520.1,\"p99\":520.1,\"max\":520.1},\"wall_s\":1.500}"));
    // Failed is the sum of one closed, one timed out and one malformed exchange.
    QVERIFY(summary.toText().join('\n').contains("Answered 3, failed 3"));
}

void TestLoadSummary::jsonWithoutAnswers()
{
    LoadSummary summary;
    summary.add(resultOf(ExchangeResult::Closed));

    // Without answers there is no percentile: the method returns -1, and the JSON has null instead
    // of that number.
    QCOMPARE(summary.latencyPercentileMs(50), -1.0);
    const QJsonDocument document = QJsonDocument::fromJson(summary.toJson().toUtf8());
    QVERIFY(document.isObject());
    QVERIFY(document["latency_ms"]["median"].isNull());
    QCOMPARE(document["closed"].toInt(), 1);
}

OVD_TEST_GUILESS_MAIN(TestLoadSummary)
#include "tst_loadsummary.moc"
