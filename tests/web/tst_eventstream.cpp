#include "web/eventstream.h"
#include "web/streamclient.h"
#include "support/testmain.h"

#include <QtTest>

#include <memory>

// The event stream's pieces, on clients without a connection: a client that
// is never read holds what was pushed to it.
class TestEventStream : public QObject
{
    Q_OBJECT

private slots:
    void piecesHoldEveryRecordOnce_data();
    void piecesHoldEveryRecordOnce();
    void clientThatFallsBehindIsDropped();
};

namespace {

QByteArray record(int index, int size)
{
    QByteArray bytes = QByteArray::number(index) + ':';
    return bytes + QByteArray(size - bytes.size(), 'x');
}

// `size` bytes of what `client` holds, read as the library would, in
// blocks of up to `block`; reading a client that holds nothing suspends its
// connection, which these clients have not.
QByteArray held(StreamClient &client, int size, int block)
{
    QByteArray bytes;
    QByteArray buffer(qMin(block, size), '\0');
    while (bytes.size() < size) {
        const ssize_t got = client.read(buffer.data(), size_t(qMin(block, size - bytes.size())));
        if (got <= 0)
            break;
        bytes.append(buffer.constData(), int(got));
    }
    return bytes;
}

} // namespace

void TestEventStream::piecesHoldEveryRecordOnce_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("block");

    const int whole = 4 * StreamClient::BufferLimit;
    QTest::newRow("one record") << 1 << 300 << whole;
    // "data: " and the blank line make each record 8 bytes longer.
    QTest::newRow("two records, one piece exactly") << 2 << EventStream::PieceBytes / 2 - 8 << whole;
    QTest::newRow("three pieces and a bit") << 170 << 300 << whole;
    QTest::newRow("three pieces and a bit, blocks of 1000") << 170 << 300 << 1000;
    QTest::newRow("a drain larger than the buffer") << 300 << 300 << whole;
}

void TestEventStream::piecesHoldEveryRecordOnce()
{
    QFETCH(int, records);
    QFETCH(int, size);
    QFETCH(int, block);

    EventStream stream;
    auto client = std::make_shared<StreamClient>(nullptr, -1);
    stream.add(client);
    const QByteArray opening(": orvikdemo events\n\n");
    QCOMPARE(held(*client, opening.size(), block), opening);
    QByteArray expected;
    for (int i = 0; i < records; ++i) {
        stream.publish(record(i, size));
        expected += "data: " + record(i, size) + "\n\n";
    }
    stream.flush();
    stream.flush();
    // A mark behind them (as a further piece: it is taken even behind a
    // full buffer) shows that nothing came twice.
    QCOMPARE(client->push("mark", true), StreamClient::Taken);
    QCOMPARE(held(*client, expected.size() + 4, block), expected + "mark");
    QCOMPARE(stream.clientCount(), 1);
}

// A drain larger than a client's buffer is a burst, taken whole; a client
// that has not taken it when the next drain comes is dropped.
void TestEventStream::clientThatFallsBehindIsDropped()
{
    EventStream stream;
    auto client = std::make_shared<StreamClient>(nullptr, -1);
    stream.add(client);
    const int records = StreamClient::BufferLimit / 300 + 1;
    for (int i = 0; i < records; ++i)
        stream.publish(record(i, 300));
    stream.flush();
    QCOMPARE(stream.clientCount(), 1);
    QCOMPARE(stream.droppedCount(), qint64(0));

    stream.publish(record(records, 300));
    stream.flush();
    QCOMPARE(stream.droppedCount(), qint64(1));
    QCOMPARE(stream.clientCount(), 0);
    QCOMPARE(client->push("data: late\n\n"), StreamClient::Gone);
}

OVD_TEST_GUILESS_MAIN(TestEventStream)
#include "tst_eventstream.moc"
