/*
 * Starts the window program as a process of its own with a given settings text and checks when it
 * opens a web port. The program's error lines tell the web port, or that it could not be opened,
 * while the kernel's tables show the ports it really listens on. A scanner exchange in each case
 * shows that the scanner port is served whatever the web settings are.
 */
#include "support/scannerclient.h"
#include "support/scannerframes.h"
#include "support/servicerun.h"
#include "support/testmain.h"
#include "support/webclient.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTcpServer>
#include <QtTest>

namespace {

const QString Tags = QStringLiteral("[Tags]\n1\\UID=1234\n1\\Action=Ok_LED-Green,0,10\nsize=1\n");
const QString WebLine = QStringLiteral("Web interface on http://127.0.0.1:");

// The TCP ports that process `pid` listens on, from the kernel's own tables.
QSet<quint16> listeningPorts(qint64 pid)
{
    QSet<QByteArray> sockets;
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    // A socket's link points at no real path, and QDir lists such dangling links only with the
    // System filter.
    for (const QString &name : QDir(fdDir).entryList(QDir::Files | QDir::System)) {
        // Qt makes the target absolute, so the socket text is searched for rather than expected at
        // the start. From "socket:[12345]" the inode 12345 is kept, the key into the tables below.
        const QString target = QFile::symLinkTarget(fdDir + QLatin1Char('/') + name);
        if (target.contains(QLatin1String("socket:[")))
            sockets.insert(target.section(QLatin1Char('['), 1).chopped(1).toLatin1());
    }
    QSet<quint16> ports;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file{QString::fromLatin1(table)};
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The first line holds the column headings.
        file.readLine();
        while (!file.atEnd()) {
            // The second field is the local address in hex with the port after the colon:
            // 0100007F:1F90 gives 0x1F90, port 8080.
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // State 0A is LISTEN; the inode is the tenth field.
            if (fields.size() > 9 && fields.at(3) == "0A" && sockets.contains(fields.at(9)))
                ports.insert(quint16(fields.at(1).split(':').value(1).toUInt(nullptr, 16)));
        }
    }
    return ports;
}

int linesStartingWith(ServiceRun &window, const QString &start)
{
    int count = 0;
    for (const QString &line : window.errorLines())
        count += line.startsWith(start) ? 1 : 0;
    return count;
}

// ServiceRun starts a program without a display; the window gets the offscreen one.
struct WindowRun : ServiceRun
{
    WindowRun()
        : ServiceRun(QStringLiteral(OVD_PROGRAM))
    {
        setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
};

// True when the server sent at least one byte and closed the connection within 15 seconds; the
// content of the answer is not compared.
bool answered(quint16 port)
{
    ScannerClient scanner;
    return scanner.connectTo(port) && scanner.send(eventNotification("SC01", 0xC2, 0x00, "1234", 0x01))
        && scanner.waitUntilClosed(15000) && !scanner.received().isEmpty();
}

} // namespace

// The window serves the web interface only when its file asks for it.
class TestWindowWeb : public QObject
{
    Q_OBJECT

private slots:
    void servesWhenEnabled();
    void opensNothingByDefault();
    void portInUseIsToldOnce();
};

void TestWindowWeb::servesWhenEnabled()
{
    WindowRun window;
    // Port 0 lets the system pick a free port, so the number has to be read from the error line.
    QVERIFY(window.start(Tags + QStringLiteral("[Web]\nEnabled=true\nPort=0\n")));
    QVERIFY(window.waitForErrorLine(WebLine));
    quint16 port = 0;
    for (const QString &line : window.errorLines()) {
        if (line.startsWith(WebLine))
            port = quint16(line.mid(WebLine.size()).section(QLatin1Char('/'), 0, 0).toUInt());
    }
    QVERIFY(port != 0);
    // Comparing whole sets fails on an additional listener as well as on a missing one.
    QCOMPARE(listeningPorts(window.processId()), QSet<quint16>({window.port(), port}));

    const HttpAnswer live = httpGet(port, "/livez");
    QCOMPARE(live.status, 200);
    QCOMPARE(live.body, QByteArray("ok\n"));
    QVERIFY(answered(window.port()));
    // The same host as the window's: the exchange counts.
    QTRY_COMPARE_WITH_TIMEOUT(QJsonDocument::fromJson(httpGet(port, "/api/v1/status").body)
                                  .object()
                                  .value(QStringLiteral("counts"))
                                  .toObject()
                                  .value(QStringLiteral("events"))
                                  .toInt(),
                              1, 30000);
}

void TestWindowWeb::opensNothingByDefault()
{
    WindowRun window;
    // The section and its port are there but Enabled is not, so a port alone must not open
    // anything.
    QVERIFY(window.start(Tags + QStringLiteral("[Web]\nPort=0\n")));
    QVERIFY(answered(window.port()));
    QCOMPARE(listeningPorts(window.processId()), QSet<quint16>({window.port()}));
    QCOMPARE(linesStartingWith(window, QStringLiteral("Web interface")), 0);
}

void TestWindowWeb::portInUseIsToldOnce()
{
    QTcpServer taken;
    // This socket has to stay open to the end of the case, since it is what keeps the port in use.
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    WindowRun window;
    QVERIFY(window.start(Tags + QStringLiteral("[Web]\nEnabled=true\nPort=%1\n").arg(taken.serverPort())));
    const QString line = QStringLiteral("Cannot open the web interface on 127.0.0.1:%1: ").arg(taken.serverPort());
    QVERIFY(window.waitForErrorLine(line));
    // Two exchanges after the failure give the program occasion to repeat the line before it is
    // counted.
    QVERIFY(answered(window.port()));
    QVERIFY(answered(window.port()));
    QCOMPARE(linesStartingWith(window, line), 1);
    QCOMPARE(listeningPorts(window.processId()), QSet<quint16>({window.port()}));
}

OVD_TEST_GUILESS_MAIN(TestWindowWeb)
#include "tst_windowweb.moc"
