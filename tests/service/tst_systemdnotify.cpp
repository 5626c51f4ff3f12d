/*
 * Launches the service with NOTIFY_SOCKET naming a datagram socket the test owns, and checks what
 * the service sends there. init() binds a new socket before each test function, so it is there
 * before the service starts. The test then polls with find(), count() and all(), which first move
 * whatever has arrived into one growing list, so an index found early can still mark the point to
 * search on from. One test follows a good start, a reload and a stop; the other follows a start on
 * a port that is already taken.
 */
#include "support/freeport.h"
#include "support/scannerframes.h"
#include "support/servicerun.h"
#include "support/testmain.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The service manager's end of NOTIFY_SOCKET: a datagram socket in a folder
// of the test, and every datagram that came.
class NotifySocket
{
public:
    ~NotifySocket()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }

    bool bind(const QString &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // The name must leave room for a terminating zero, which the zeroed address supplies: with
        // Linux's 108 bytes the longest name is 107.
        if (size_t(name.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // Close-on-exec keeps programs started by the test from inheriting this end.
        descriptor = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        return descriptor >= 0
            && ::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }

    // The index of the first datagram from `from` on that holds `line`
    // (a whole line, or its start when it ends with '='), -1 when none.
    int find(const QString &line, int from = 0)
    {
        receive();
        for (int i = qMax(0, from); i < messages.size(); ++i) {
            // One datagram may carry several lines, such as READY=1 and a STATUS= line, so each is
            // compared on its own.
            for (const QString &part : messages.at(i).split(QLatin1Char('\n'))) {
                if (line.endsWith(QLatin1Char('=')) ? part.startsWith(line) : part == line)
                    return i;
            }
        }
        return -1;
    }

    // Counts datagrams, not lines: the search goes on at the next index after a hit.
    int count(const QString &line)
    {
        int found = 0;
        for (int at = find(line); at >= 0; at = find(line, at + 1))
            ++found;
        return found;
    }

    QString all()
    {
        receive();
        return messages.join(QStringLiteral(" | "));
    }

    QStringList messages;

private:
    // Drains the socket without blocking: once nothing is queued, recv() fails and the loop ends.
    // A size of 0 is an empty datagram and does not end it.
    void receive()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t size = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
            if (size < 0)
                return;
            messages.append(QString::fromUtf8(buffer, int(size)));
        }
    }

    int descriptor = -1;
};

const QString Ini = QStringLiteral("[Tags]\n1\\UID=UNKNOWN\n1\\Action=Ok_LED-Green,0,10\nsize=1\n");

// One scanner's exchange: the answer it got before the server closed.
QByteArray exchange(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(10000))
        return QByteArray();
    socket.write(eventNotification("SC01", 0xC2, 0x00, "1234", 0x01));
    QByteArray answer;
    // Ends when the server closes the connection, or after 15 s without a byte.
    while (socket.waitForReadyRead(15000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

// Reads the clock that MONOTONIC_USEC is compared with: 5 s and 2500000 ns give 5002500.
quint64 monotonicMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return quint64(now.tv_sec) * 1000000u + quint64(now.tv_nsec) / 1000u;
}

} // namespace

// The service under systemd's Type=notify, with the test as the manager.
class TestSystemdNotify : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readyReloadWatchdogStop();
    void listenFailureSaysWhy();

private:
    QTemporaryDir dir;
    std::unique_ptr<NotifySocket> manager;
    QString socketPath;
};

void TestSystemdNotify::init()
{
    manager = std::make_unique<NotifySocket>();
    // One path per test function, since bind() fails on a path that already exists.
    socketPath = dir.filePath(QStringLiteral("notify-%1").arg(QTest::currentTestFunction()));
    QVERIFY2(manager->bind(socketPath), std::strerror(errno));
}

void TestSystemdNotify::readyReloadWatchdogStop()
{
    ServiceRun run;
    run.setEnvironment(QStringLiteral("NOTIFY_SOCKET"), socketPath);
    // The limit is 400 ms, and the heartbeat expected below comes at half of it.
    run.setEnvironment(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000"));
    QVERIFY(run.writeIni(Ini));
    // A port chosen here, so that the test can connect the moment it hears.
    const quint16 port = freeLoopbackPort();
    QVERIFY(port != 0);
    QVERIFY(run.launch({ "--address", "127.0.0.1", "--port", QString::number(port) }));

    QTRY_VERIFY_WITH_TIMEOUT(manager->find(QStringLiteral("READY=1")) >= 0, 30000);
    // Ready means listening: the first scanner is answered.
    QCOMPARE(exchange(port).toHex(), QByteArray("02000dff7201012101000a04eb"));
    const QString listening = QStringLiteral("Listening on 127.0.0.1:%1").arg(port);
    QVERIFY(run.waitForErrorLine(listening));
    // This index separates the start from the reload: later searches begin after it.
    const int ready = manager->find(QStringLiteral("READY=1"));
    QVERIFY2(manager->messages.at(ready).contains(
                 QStringLiteral("STATUS=%1; events 0, answers not sent 0").arg(listening)),
             qPrintable(manager->all()));
    QTRY_VERIFY2_WITH_TIMEOUT(
        manager->find(QStringLiteral("STATUS=%1; events 1, answers not sent 0").arg(listening)) >= 0,
        qPrintable(manager->all()), 30000);
    // Every 200 ms: a few come while the test waits for them.
    QTRY_VERIFY_WITH_TIMEOUT(manager->count(QStringLiteral("WATCHDOG=1")) >= 3, 30000);

    run.signal(SIGHUP);
    QTRY_VERIFY_WITH_TIMEOUT(manager->find(QStringLiteral("RELOADING=1"), ready + 1) >= 0, 30000);
    const int reloading = manager->find(QStringLiteral("RELOADING=1"), ready + 1);
    const int clockAt = manager->find(QStringLiteral("MONOTONIC_USEC="), ready + 1);
    // Equal indexes mean that both lines came in the same datagram.
    QCOMPARE(clockAt, reloading);
    const QString clockLine = manager->messages.at(reloading).split('\n').filter("MONOTONIC_USEC=").first();
    bool isNumber = false;
    const quint64 usec = clockLine.mid(int(std::strlen("MONOTONIC_USEC="))).toULongLong(&isNumber);
    // The first comparison must stay ahead of the subtraction: these are unsigned, so a time in
    // the future would wrap to a huge difference. The limit is 60 s.
    QVERIFY2(isNumber && usec <= monotonicMicroseconds() && monotonicMicroseconds() - usec < 60000000u,
             qPrintable(clockLine));
    // Searching past the reload datagram keeps the READY=1 of the start from passing as the one
    // that ends the reload.
    QTRY_VERIFY_WITH_TIMEOUT(manager->find(QStringLiteral("READY=1"), reloading + 1) >= 0, 30000);
    QVERIFY(run.waitForErrorLine(QStringLiteral("Tags reloaded from ")));

    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);
    QVERIFY2(manager->find(QStringLiteral("STOPPING=1"), reloading + 1) >= 0, qPrintable(manager->all()));
}

void TestSystemdNotify::listenFailureSaysWhy()
{
    // Keeps its port for the whole test, so the service cannot listen on it.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    ServiceRun run;
    run.setEnvironment(QStringLiteral("NOTIFY_SOCKET"), socketPath);
    QVERIFY(run.writeIni(Ini));
    QVERIFY(run.launch({ "--address", "127.0.0.1", "--port", QString::number(holder.serverPort()) }));
    // After the exit everything the service sent is already queued, so the checks below need no
    // waiting.
    QCOMPARE(run.waitForExit(), 1);

    const QString why = QStringLiteral("STATUS=Cannot listen on 127.0.0.1:%1: ").arg(holder.serverPort());
    QVERIFY2(manager->all().contains(why), qPrintable(manager->all()));
    QVERIFY2(manager->find(QStringLiteral("STOPPING=1")) >= 0, qPrintable(manager->all()));
    QCOMPARE(manager->find(QStringLiteral("READY=1")), -1);
}

OVD_TEST_GUILESS_MAIN(TestSystemdNotify)
#include "tst_systemdnotify.moc"
