/*
 * Checks that a line given to a MessageSink goes to its stream and out through the message signal.
 * StreamLines provides the stream and returns the lines written to it, and QSignalSpy records each
 * signal with the level first and the text second. Further slots cover the limit on a repeated
 * line and calls from several threads on one sink.
 */
#include "runtime/messagesink.h"
#include "support/streamlines.h"
#include "support/testmain.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

class TestMessageSink : public QObject
{
    Q_OBJECT

private slots:
    void linesReachStreamAndFaces();
    void repeatsAreHeldBackAndCounted();
    void linesFromManyThreads();
};

void TestMessageSink::linesReachStreamAndFaces()
{
    const StreamLines out;
    // With a null stream the sink would only signal, and the comparisons of lines would fail for
    // the wrong reason.
    QVERIFY(out.stream());
    MessageSink sink(out.stream());
    QSignalSpy spy(&sink, &MessageSink::message);

    sink.info(QStringLiteral("Listening on 127.0.0.1:20002"));
    sink.warning(QStringLiteral("MQTT: connection lost"));
    sink.error(QStringLiteral("Cannot listen on 0.0.0.0:1: Permission denied"));

    QCOMPARE(out.lines(), (QStringList{QStringLiteral("Listening on 127.0.0.1:20002"),
                                       QStringLiteral("MQTT: connection lost"),
                                       QStringLiteral("Cannot listen on 0.0.0.0:1: Permission denied")}));
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0).at(0).value<MessageSink::Level>(), MessageSink::Info);
    QCOMPARE(spy.at(1).at(0).value<MessageSink::Level>(), MessageSink::Warning);
    QCOMPARE(spy.at(2).at(0).value<MessageSink::Level>(), MessageSink::Error);
    QCOMPARE(spy.at(2).at(1).toString(), QStringLiteral("Cannot listen on 0.0.0.0:1: Permission denied"));

    // Without a stream only the faces get the lines.
    MessageSink quiet(nullptr);
    QSignalSpy quietSpy(&quiet, &MessageSink::message);
    quiet.info(QStringLiteral("x"));
    QCOMPARE(quietSpy.count(), 1);
}

// A line that a loop repeats is written at most once a second; the next
// copy written says how many were held back. Other lines pass meanwhile.
void TestMessageSink::repeatsAreHeldBackAndCounted()
{
    const StreamLines out;
    QVERIFY(out.stream());
    MessageSink sink(out.stream());
    const QString repeated = QStringLiteral("History: database is locked");

    for (int i = 0; i < 50; ++i)
        sink.warning(repeated);
    sink.info(QStringLiteral("Tags reloaded: 3 entries"));
    // 50 copies give one line, as long as the loop takes less than a second. The other text is not
    // held up by them.
    QCOMPARE(out.lines(), (QStringList{repeated, QStringLiteral("Tags reloaded: 3 entries")}));

    // Once the second has passed, the next copy is written with the count.
    QTRY_VERIFY_WITH_TIMEOUT((sink.warning(repeated), out.lines().size() == 3), 10000);
    // Each try of the macro above posts one more copy, so the count told here varies with the time
    // waited.
    const QString third = out.lines().at(2);
    QVERIFY2(third.startsWith(repeated + QStringLiteral(" (")) && third.endsWith(QStringLiteral(" more like it not shown)")),
             qPrintable(third));
    // Skips the blank and the bracket and reads up to the next blank: " (52 more like it not
    // shown)" gives 52.
    const int heldBack = third.mid(repeated.size() + 2).section(QLatin1Char(' '), 0, 0).toInt();
    // 49 of the first 50 copies were held back; those posted while waiting come on top.
    QVERIFY2(heldBack >= 49, qPrintable(third));
}

// Lines posted by several threads at once are each written whole, once.
void TestMessageSink::linesFromManyThreads()
{
    const StreamLines out;
    QVERIFY(out.stream());
    MessageSink sink(out.stream());
    constexpr int Threads = 4;
    constexpr int Lines = 200;
    // QThread::create() leaves the thread to its caller to delete, hence the unique_ptr.
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < Threads; ++t) {
        // The sink is shared by reference, so the threads must end before it does. The number is
        // captured by value because the loop changes it.
        threads.emplace_back(QThread::create([&sink, t] {
            for (int i = 0; i < Lines; ++i)
                sink.info(QStringLiteral("thread %1 line %2").arg(t).arg(i));
        }));
        threads.back()->start();
    }
    // The lines may be read only after all threads are done, or some would still be missing.
    for (auto &thread : threads)
        QVERIFY(thread->wait(30000));

    const QStringList lines = out.lines();
    QCOMPARE(lines.size(), Threads * Lines);
    // All 800 texts differ, so the limit on repeats holds none back, and a line that was cut,
    // mixed or written twice makes one of the two counts wrong.
    QCOMPARE(QSet<QString>(lines.cbegin(), lines.cend()).size(), Threads * Lines);
}

OVD_TEST_GUILESS_MAIN(TestMessageSink)
#include "tst_messagesink.moc"
