/*
 * Runs the real server program with a generated [Web] section and talks to it over sockets of its
 * own. initTestCase() has to come first: it makes the password hash that webSection() writes and
 * the certificate that tls() uses. Each later test that needs a server starts a new one, finds its
 * port with webPort() in the lines it prints, and sends requests with send(), one connection each.
 * A fresh server also means that sessions and counted failures do not carry over between tests or
 * rows.
 */
#include "support/programenvironment.h"
#include "support/servicerun.h"
#include "support/testmain.h"

#include <QCryptographicHash>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Pasted into the JSON bodies below as it is, so it must not contain a quote or a backslash.
const QByteArray Password("open sesame");
const QByteArray FullToken("7f4c0d2e9a1b3c5d7f4c0d2e9a1b3c5d");
const QByteArray ReadToken("0a1b2c3d4e5f60718293a4b5c6d7e8f9");

struct Reply
{
    // Stays 0 when the connection fails or no complete head arrives; tls() relies on that.
    int status = 0;
    QByteArray head; // the status line and headers
    QByteArray body;
};

// One request with `headers` (each ending in CRLF) on its own connection,
// HTTPS with `tls`, read until the server closes it.
Reply send(bool tls, quint16 port, const QByteArray &method, const QByteArray &path,
           const QByteArray &headers = QByteArray(), const QByteArray &body = QByteArray())
{
    QSslSocket socket;
    Reply reply;
    if (tls) {
        // The certificate from initTestCase() is self-signed, so verification would end the
        // handshake.
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForEncrypted(15000))
            return reply;
    } else {
        // A QSslSocket connected this way stays plain TCP, so the rest of the function serves both
        // cases.
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(10000))
            return reply;
    }
    // The Host header carries the real port, since requests for another port are refused.
    // "Connection: close" makes the server end the connection, which is what ends the loop below.
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + headers
                 + "\r\n" + body);
    QByteArray bytes;
    const QDeadlineTimer deadline(15000);
    // waitForReadyRead() also returns false after 100 ms of silence, so the state is asked as
    // well: an open connection is read on. The deadline ends the loop if the server never closes.
    while (!deadline.hasExpired() && (socket.waitForReadyRead(100) || socket.state() == QAbstractSocket::ConnectedState))
        bytes += socket.readAll();
    bytes += socket.readAll();
    // Without the blank line indexOf() gives -1, left() then returns nothing, and the status
    // becomes 0.
    reply.head = bytes.left(bytes.indexOf("\r\n\r\n"));
    reply.body = bytes.mid(reply.head.size() + 4);
    reply.status = reply.head.split(' ').value(1).toInt();
    return reply;
}

QByteArray headerOf(const Reply &reply, const QByteArray &name)
{
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    // The first match wins; a missing header gives an empty value.
    for (const QByteArray &line : reply.head.split('\n')) {
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return QByteArray();
}

QString digestOf(const QByteArray &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex());
}

// `orvikdemo-server --hash-password` with `input` on stdin: its exit code and stdout.
QPair<int, QByteArray> hashPassword(const QByteArray &input)
{
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(programEnvironment(home.path()));
    process.start(QStringLiteral(OVD_SERVER_PROGRAM), {QStringLiteral("--hash-password")});
    process.waitForStarted(10000);
    process.write(input);
    // Gives the program the end of its input; without it, a read to the end would wait on.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return {-1, QByteArray()};
    // An exit code means nothing after a crash, so a crash gives -1, as a timeout does.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

quint16 webPort(ServiceRun &service, const QString &scheme)
{
    const QString start = QStringLiteral("Web interface on %1://127.0.0.1:").arg(scheme);
    // With Port=0 the system picks the port, so this line is where the test learns it. The scheme
    // is part of the text waited for: a server that announces the other one gives 0.
    if (!service.waitForErrorLine(start))
        return 0;
    for (const QString &line : service.errorLines()) {
        // From "43127/" section() keeps what stands before the slash, 43127.
        if (line.startsWith(start))
            return quint16(line.mid(start.size()).section(QLatin1Char('/'), 0, 0).toUInt());
    }
    return 0;
}

} // namespace

// orvikdemo-server with a password and tokens in [Web], over loopback,
// plain and with TLS.
class TestWebSignIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hashPasswordRefusesEmpty();
    void signIn_data();
    void signIn();
    void failedSignInsGet429();
    void noSecretInStatusOrLines();
    void tls();
    void unreadableCertificateKeepsPortClosed();

private:
    QString webSection(const QString &extra = QString()) const;

    QTemporaryDir certificates;
    QString passwordHash;
};

QString TestWebSignIn::webSection(const QString &extra) const
{
    // `extra` comes last so that its lines still belong to [Web]. One arg() call fills all four
    // places, so a percent sign in a value is not taken for another place.
    return QStringLiteral("[Web]\nPort=0\nPasswordHash=%1\nTokens=%2\nReadOnlyTokens=sha256:%3\n%4")
        .arg(passwordHash, digestOf(FullToken), digestOf(ReadToken), extra);
}

void TestWebSignIn::initTestCase()
{
    // The program's own output is what the INI file gets.
    const auto hashed = hashPassword(Password + '\n');
    QCOMPARE(hashed.first, 0);
    QVERIFY(hashed.second.startsWith("PasswordHash=$argon2id$v=19$"));
    // sizeof counts the closing NUL, hence the - 1: the 13 characters of the key and its equals
    // sign are cut off.
    passwordHash = QString::fromLatin1(hashed.second.trimmed().mid(int(sizeof "PasswordHash=") - 1));

    QProcess openssl;
    openssl.setWorkingDirectory(certificates.path());
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // Needs the openssl program on the path. -nodes leaves the key unencrypted, so the server can
    // read it without a passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), QStringLiteral("web.key"), QStringLiteral("-out"),
                   QStringLiteral("web.crt"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1")});
    QVERIFY(openssl.waitForFinished(60000));
    QVERIFY2(openssl.exitCode() == 0, openssl.readAll().constData());
}

void TestWebSignIn::hashPasswordRefusesEmpty()
{
    // A line end alone counts as empty too. Nothing may reach stdout, or it could end up in an INI
    // file as a hash.
    for (const QByteArray &input : {QByteArray(), QByteArray("\n"), QByteArray("\r\n")}) {
        const auto hashed = hashPassword(input);
        QCOMPARE(hashed.first, 1);
        QVERIFY(hashed.second.isEmpty());
    }
}

void TestWebSignIn::signIn_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("status");

    const QByteArray full = "Authorization: Bearer " + FullToken + "\r\n";
    const QByteArray read = "Authorization: Bearer " + ReadToken + "\r\n";
    // The one row with no headers and a 401, so signIn() goes on from here to test the password's
    // session.
    QTest::newRow("nothing sent") << QByteArray("GET") << QByteArray("/api/v1/status") << QByteArray() << 401;
    QTest::newRow("livez stays open") << QByteArray("GET") << QByteArray("/livez") << QByteArray() << 200;
    QTest::newRow("readyz stays open") << QByteArray("HEAD") << QByteArray("/readyz") << QByteArray() << 200;
    QTest::newRow("full token") << QByteArray("GET") << QByteArray("/metrics") << full << 200;
    QTest::newRow("read-only token reads") << QByteArray("GET") << QByteArray("/api/v1/events") << read << 200;
    // 403 and not 401: the token is known but may only read.
    QTest::newRow("read-only token changes nothing") << QByteArray("DELETE") << QByteArray("/api/v1/events") << read
                                                     << 403;
    QTest::newRow("read-only token imports no tags") << QByteArray("POST") << QByteArray("/api/v1/tags.csv") << read
                                                     << 403;
    // The read-only token without its last character; a comparison that accepts a matching
    // beginning would let it in.
    QTest::newRow("wrong token") << QByteArray("GET") << QByteArray("/api/v1/status")
                                 << QByteArray("Authorization: Bearer " + ReadToken.left(31) + "\r\n") << 401;
}

void TestWebSignIn::signIn()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, headers);
    QFETCH(int, status);

    ServiceRun service;
    QVERIFY(service.start(webSection()));
    const quint16 port = webPort(service, QStringLiteral("http"));
    QVERIFY(port != 0);
    QCOMPARE(send(false, port, method, path, headers).status, status);
    if (!headers.isEmpty() || status != 401)
        return;

    // The same request with the password's session, until it signs out.
    QCOMPARE(send(false, port, "POST", "/api/v1/login", QByteArray(), R"({"password": "wrong"})").status, 401);
    const Reply in = send(false, port, "POST", "/api/v1/login", QByteArray(), R"({"password": ")" + Password + "\"}");
    QCOMPARE(in.status, 204);
    const QByteArray cookie = headerOf(in, "Set-Cookie");
    // HttpOnly keeps the cookie from scripts, SameSite=Strict from requests that other sites
    // start, and Path=/ sends it to every route.
    QVERIFY(cookie.contains("HttpOnly") && cookie.contains("SameSite=Strict") && cookie.contains("Path=/"));
    // Over plain HTTP a browser may refuse a Secure cookie, and the sign-in would not last. tls()
    // expects the opposite.
    QVERIFY(!cookie.contains("Secure"));
    // A client sends back only the name and value, not the attributes after the first semicolon.
    const QByteArray sent = "Cookie: " + cookie.split(';').first() + "\r\n";
    QCOMPARE(send(false, port, method, path, sent).status, 200);
    QCOMPARE(send(false, port, "POST", "/api/v1/logout", sent).status, 204);
    // The client still sends the old cookie, so the session must have ended on the server.
    QCOMPARE(send(false, port, method, path, sent).status, 401);
}

void TestWebSignIn::failedSignInsGet429()
{
    ServiceRun service;
    QVERIFY(service.start(webSection()));
    const quint16 port = webPort(service, QStringLiteral("http"));
    QVERIFY(port != 0);
    // Five wrong passwords are each answered with 401. The sixth attempt has the right one, so its
    // 429 can only come from the count.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(send(false, port, "POST", "/api/v1/login", QByteArray(), R"({"password": "guess"})").status, 401);
    const Reply refused =
        send(false, port, "POST", "/api/v1/login", QByteArray(), R"({"password": ")" + Password + "\"}");
    QCOMPARE(refused.status, 429);
    QVERIFY(headerOf(refused, "Retry-After").toInt() > 0);
    // Tokens are not held up by the sign-in's throttle.
    QCOMPARE(send(false, port, "GET", "/api/v1/status", "Authorization: Bearer " + FullToken + "\r\n").status, 200);
}

void TestWebSignIn::noSecretInStatusOrLines()
{
    ServiceRun service;
    QVERIFY(service.start(webSection()));
    const quint16 port = webPort(service, QStringLiteral("http"));
    QVERIFY(port != 0);
    const Reply status = send(false, port, "GET", "/api/v1/status", "Authorization: Bearer " + FullToken + "\r\n");
    QCOMPARE(status.status, 200);
    const QByteArray bytes = status.head + status.body;
    const QByteArray lines = service.errorLines().join(QLatin1Char('\n')).toUtf8()
        + service.logMessages().join(QLatin1Char('\n')).toUtf8();
    // The hash is searched for from its 32nd character on, so its beginning may appear in the
    // output.
    for (const QByteArray &secret : {passwordHash.toLatin1().mid(31), digestOf(FullToken).toLatin1(),
                                     digestOf(ReadToken).toLatin1(), FullToken}) {
        QVERIFY2(!bytes.contains(secret), secret.constData());
        QVERIFY2(!lines.contains(secret), secret.constData());
    }
}

void TestWebSignIn::tls()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("Qt has no TLS backend here");
    ServiceRun service;
    const QString dir = certificates.path();
    QVERIFY(service.start(webSection(QStringLiteral("CertFile=%1/web.crt\nKeyFile=%1/web.key\n").arg(dir))));
    const quint16 port = webPort(service, QStringLiteral("https"));
    QVERIFY(port != 0);
    QCOMPARE(send(true, port, "GET", "/livez").status, 200);
    const Reply in = send(true, port, "POST", "/api/v1/login", QByteArray(), R"({"password": ")" + Password + "\"}");
    QCOMPARE(in.status, 204);
    QVERIFY(headerOf(in, "Set-Cookie").contains("; Secure"));
    // Plain HTTP on the TLS port gets no answer.
    QCOMPARE(send(false, port, "GET", "/livez").status, 0);
}

void TestWebSignIn::unreadableCertificateKeepsPortClosed()
{
    ServiceRun service;
    const QString dir = certificates.path();
    // Only the certificate is missing, and the program must still start: the web interface alone
    // stays closed.
    QVERIFY(service.start(webSection(QStringLiteral("CertFile=%1/missing.crt\nKeyFile=%1/web.key\n").arg(dir))));
    QVERIFY(service.waitForErrorLine(QStringLiteral("Cannot open the web interface on 127.0.0.1:0: cannot read "
                                                    "Web/CertFile %1/missing.crt").arg(dir)));
    // Checked after the error line has come, so the opening was already tried and the missing
    // announcement is not just a late one.
    QVERIFY(!service.errorLines().join(QLatin1Char('\n')).contains(QLatin1String("Web interface on")));
}

OVD_TEST_GUILESS_MAIN(TestWebSignIn)
#include "tst_websignin.moc"
