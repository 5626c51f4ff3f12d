/*
 * Connects a RawPeer to a listener over loopback, hands the accepted descriptor to a
 * ConnectionSocket, and compares what each end sees. The peer sends and then stays or leaves in a
 * chosen manner, or the socket writes from its own thread to a peer that reads, stalls or has
 * reset. The descriptor has one owner at a time: first the Connection, then the socket after
 * take(). Waits that should end early get a long limit, so that a missed event is not mistaken for
 * an ordinary time-out.
 */
#include "server/connectionsocket.h"
#include "server/socketdescriptor.h"
#include "support/rawpeer.h"
#include "support/testmain.h"

#include <QTcpServer>
#include <QtTest>

#include <sys/socket.h>

#include <memory>

namespace {

constexpr int ResultTimeoutMs = 20000;

enum class Then { Stays, HalfCloses, Closes, Resets };

// A RawPeer connected to a listener of the test; the accepted descriptor is
// left for a ConnectionSocket to take.
struct Connection
{
    QTcpServer listener;
    RawPeer peer;
    qintptr descriptor = -1;

    // connectTo() can succeed before anything is accepted, because the system completes the
    // handshake for a listening socket by itself; that lets one thread play both ends. The accept
    // is then polled every 5 ms until the deadline.
    bool open()
    {
        if (!listener.listen(QHostAddress::LocalHost) || !peer.connectTo(listener.serverPort()))
            return false;
        const QDeadlineTimer deadline(ResultTimeoutMs);
        while ((descriptor = acceptWaiting(listener.socketDescriptor())) < 0 && !deadline.hasExpired())
            QThread::msleep(5);
        return descriptor >= 0;
    }

    // After take() the descriptor is -1 and nothing is closed here; a second close could hit a
    // number the system has already reused.
    ~Connection()
    {
        if (descriptor >= 0)
            closeSocketDescriptor(descriptor);
    }

    // Whoever takes it closes it.
    qintptr take()
    {
        const qintptr taken = descriptor;
        descriptor = -1;
        return taken;
    }
};

// Reads as FrameReceiver does, until a wait of `waitMs` ends without bytes.
QByteArray readUntilQuiet(ConnectionSocket &socket, int waitMs)
{
    QByteArray bytes;
    for (;;) {
        // Bytes already there are taken before any wait, and each wait starts afresh after them,
        // so the total can exceed waitMs. A false wait means a time-out or the peer's end; callers
        // tell them apart by isConnected().
        const qint64 available = socket.bytesAvailable();
        if (available > 0)
            bytes += socket.read(available);
        else if (!socket.waitForReadyRead(waitMs))
            return bytes;
    }
}

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The i / 251 term breaks the period of 256 that i * 7 alone would have: byte 0 is 0, but byte
    // 256 is 1793, or 1 in eight bits. A lost or repeated block of 256 bytes therefore shows in a
    // comparison.
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(Then)

// The event thread's socket on real loopback connections: what it reads and
// how it sees the peer go, what it writes and how a write fails.
class TestConnectionSocket : public QObject
{
    Q_OBJECT

private slots:
    void receives_data();
    void receives();
    void writes_data();
    void writes();
    void closeReadsWhatThePeerSentAfterItsFrame();
    void takesNoDescriptor();
};

void TestConnectionSocket::receives_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<Then>("then");
    QTest::addColumn<bool>("connectedAfter");

    const QByteArray frame = QByteArray::fromHex("02 00 09 FF 22 00 00 01 66");
    QTest::newRow("frame, then silence until the time-out") << frame << Then::Stays << true;
    QTest::newRow("silence until the time-out") << QByteArray() << Then::Stays << true;
    QTest::newRow("frame, then a half-close") << frame << Then::HalfCloses << false;
    // Five of the nine bytes are expected back as they are, without the rest of the frame.
    QTest::newRow("half a frame, then a close") << frame.left(5) << Then::Closes << false;
    QTest::newRow("nothing, then a close") << QByteArray() << Then::Closes << false;
    QTest::newRow("nothing, then a reset") << QByteArray() << Then::Resets << false;
}

void TestConnectionSocket::receives()
{
    QFETCH(QByteArray, sent);
    QFETCH(Then, then);
    QFETCH(bool, connectedAfter);

    Connection connection;
    QVERIFY2(connection.open(), qPrintable(connection.peer.errorString()));
    if (!sent.isEmpty())
        QVERIFY2(connection.peer.send(sent), qPrintable(connection.peer.errorString()));
    switch (then) {
    case Then::Stays:
        break;
    case Then::HalfCloses:
        connection.peer.halfClose();
        break;
    case Then::Closes:
        connection.peer.close();
        break;
    case Then::Resets:
        connection.peer.reset();
        break;
    }

    ConnectionSocket socket(connection.take());
    QVERIFY(socket.isOpen());
    // A peer that has gone ends the wait at once; one that stays, its time-out.
    const int waitMs = then == Then::Stays ? 200 : ResultTimeoutMs;
    QDeadlineTimer deadline(ResultTimeoutMs);
    QCOMPARE(readUntilQuiet(socket, waitMs).toHex(' '), sent.toHex(' '));
    // A missed end would return the same bytes, only after a wait of the full 20 s; the deadline,
    // started before the read, has expired by then and exposes it.
    QVERIFY2(then == Then::Stays || !deadline.hasExpired(), "the peer's end was not seen");
    QCOMPARE(socket.isConnected(), connectedAfter);
    // Nothing more comes, also when asked again.
    QVERIFY(!socket.waitForReadyRead(connectedAfter ? 10 : ResultTimeoutMs));
}

void TestConnectionSocket::writes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("peerReads");
    QTest::addColumn<bool>("peerResets");
    QTest::addColumn<bool>("written"); // all of it, else -1 or a part
    QTest::addColumn<QString>("error");

    // A small send buffer makes the system take the larger ones in parts.
    QTest::newRow("an answer") << 13 << true << false << true << QString();
    QTest::newRow("1 MiB in parts") << 1024 * 1024 << true << false << true << QString();
    // A write that times out leaves the connection standing, so isConnected() is expected to stay
    // true here and to be false only after the reset.
    QTest::newRow("1 MiB to a peer that never reads") << 1024 * 1024 << false << false << false
                                                      << "Write timed out";
    QTest::newRow("an answer to a peer that reset") << 13 << false << true << false
                                                    << "Connection reset by peer";
}

void TestConnectionSocket::writes()
{
    QFETCH(int, size);
    QFETCH(bool, peerReads);
    QFETCH(bool, peerResets);
    QFETCH(bool, written);
    QFETCH(QString, error);

    Connection connection;
    QVERIFY2(connection.open(), qPrintable(connection.peer.errorString()));
    if (peerResets)
        connection.peer.reset();
    // Set before take(), which leaves connection.descriptor at -1. 1 MiB is 64 times the size
    // asked for here.
    const int sendBuffer = 16 * 1024;
    QVERIFY(::setsockopt(int(connection.descriptor), SOL_SOCKET, SO_SNDBUF, &sendBuffer,
                         sizeof(sendBuffer)) == 0);

    // The socket lives on a thread of its own, as on an event thread, while
    // the peer reads on this one.
    const QByteArray bytes = pattern(size);
    // The lambda holds its own reference to the outcome. The test reads it only after wait() has
    // returned true, which is why no lock is needed.
    struct Outcome { qint64 written = 0; bool connected = false; QString error; };
    auto outcome = std::make_shared<Outcome>();
    const qintptr descriptor = connection.take();
    std::unique_ptr<QThread> writer(QThread::create([descriptor, bytes, outcome] {
        ConnectionSocket socket(descriptor);
        outcome->written = socket.write(bytes);
        outcome->connected = socket.isConnected();
        outcome->error = socket.errorString();
    }));
    writer->start();
    // Reading comes before the join: a writer blocked on a full buffer could not finish while this
    // thread just waited for it. The close awaited here comes when the lambda's socket goes out of
    // scope.
    if (peerReads)
        QVERIFY(connection.peer.waitUntilClosed(ResultTimeoutMs));
    QVERIFY(writer->wait(ResultTimeoutMs));

    if (written) {
        QCOMPARE(outcome->written, qint64(size));
        QVERIFY(connection.peer.received() == bytes);
        QVERIFY(outcome->connected);
    } else {
        QVERIFY2(outcome->written < size, qPrintable(QString::number(outcome->written)));
        QCOMPARE(outcome->error, error);
        QCOMPARE(outcome->connected, !peerResets);
    }
}

// Unread bytes would make the close a reset, which can overtake the answer.
void TestConnectionSocket::closeReadsWhatThePeerSentAfterItsFrame()
{
    Connection connection;
    QVERIFY2(connection.open(), qPrintable(connection.peer.errorString()));
    const QByteArray frame = QByteArray::fromHex("02 00 09 FF 22 00 00 01 66");
    QVERIFY(connection.peer.send(frame + pattern(3000)));
    const QByteArray answer = QByteArray::fromHex("02 00 0D FF 72 01 01 21 01 00 0A 04 EB");
    {
        ConnectionSocket socket(connection.take());
        // All 3009 bytes have to be in before the close, so that 3000 are still unread when the
        // block ends and the destructor closes the socket. With some still on their way, the case
        // would not be tested reliably.
        QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() >= frame.size() + 3000, ResultTimeoutMs);
        QCOMPARE(socket.read(frame.size()), frame);
        QCOMPARE(socket.write(answer), qint64(answer.size()));
    }
    QVERIFY(connection.peer.waitUntilClosed(ResultTimeoutMs));
    QVERIFY2(!connection.peer.endedByReset(), "closed with a reset");
    QCOMPARE(connection.peer.received().toHex(' '), answer.toHex(' '));
}

void TestConnectionSocket::takesNoDescriptor()
{
    // A descriptor of -1 gives a closed socket whose queries still answer: null address, port 0,
    // no bytes.
    ConnectionSocket socket(-1);
    QVERIFY(!socket.isOpen());
    QVERIFY(!socket.isConnected());
    QVERIFY(socket.peerAddress().isNull());
    QCOMPARE(socket.peerPort(), quint16(0));
    QVERIFY(!socket.waitForReadyRead(ResultTimeoutMs)); // at once
    QCOMPARE(socket.bytesAvailable(), qint64(0));
}

OVD_TEST_GUILESS_MAIN(TestConnectionSocket)
#include "tst_connectionsocket.moc"
