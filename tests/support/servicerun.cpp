/*
 * Runs a program without a display in a home folder of its own and follows it through its two
 * output streams. start() writes the ini file, lets launch() begin the run and then takes the port
 * from standard error. Every look at the output goes through readOutputs(), which moves new bytes
 * into `out` and `err`; from there only whole lines are handed out. To end a run and get its exit
 * code, call signal() and then waitForExit().
 */
#include "support/servicerun.h"
#include "support/programenvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <csignal>

ServiceRun::ServiceRun()
    : ServiceRun(QStringLiteral(OVD_SERVER_PROGRAM))
{
}

ServiceRun::ServiceRun(const QString &programPath)
    : program(programPath)
{
    QDir(home.path()).mkpath(QStringLiteral("config"));
}

ServiceRun::~ServiceRun()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

QString ServiceRun::configDir() const
{
    return home.path() + QStringLiteral("/config");
}

bool ServiceRun::writeIni(const QString &ini) const
{
    QFile file(iniPath());
    // The sizes are compared in bytes, not characters, since one "ü" takes two bytes in UTF-8.
    // Leaving the function closes and flushes the file before the program starts.
    return file.open(QIODevice::WriteOnly) && file.write(ini.toUtf8()) == ini.toUtf8().size();
}

bool ServiceRun::launch(const QStringList &arguments)
{
    QProcessEnvironment environment = programEnvironment(home.path());
    // No display is needed: a program that asked for one would fail here.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    // Tests run under a service manager must not tell it anything.
    for (const char *name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
        environment.remove(QString::fromLatin1(name));
    // The extra variables go in last, so a test can set one that was just removed, such as
    // NOTIFY_SOCKET.
    environment.insert(extraEnvironment);
    process.setProcessEnvironment(environment);
    // A start after an end is a new run: only its own lines count.
    out.clear();
    err.clear();
    listenPort = 0;
    QStringList options{ QStringLiteral("--config-dir"), configDir() };
    // The service's web interface too takes any free port, never its default.
    if (program == QLatin1String(OVD_SERVER_PROGRAM))
        options << QStringLiteral("--web-port") << QStringLiteral("0");
    process.start(program, options + arguments);
    return process.waitForStarted(10000);
}

// Takes effect at the next launch() and stays for later ones; a running process keeps its
// environment.
void ServiceRun::setEnvironment(const QString &name, const QString &value)
{
    extraEnvironment.insert(name, value);
}

bool ServiceRun::start(const QString &ini, const QStringList &arguments)
{
    // A null string keeps the ini file as it stands, while an empty one that is not null replaces
    // it with an empty file.
    if (!ini.isNull() && !writeIni(ini))
        return false;
    if (!launch(QStringList{ QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("--port"), QStringLiteral("0") }
                + arguments)) {
        return false;
    }
    const QString prefix = QStringLiteral("Listening on 127.0.0.1:");
    if (!waitForErrorLine(prefix))
        return false;
    for (const QString &line : errorLines()) {
        if (line.startsWith(prefix))
            listenPort = quint16(line.mid(prefix.size()).toUInt());
    }
    return listenPort != 0;
}

void ServiceRun::readOutputs()
{
    out += process.readAllStandardOutput();
    err += process.readAllStandardError();
}

// "one\ntw" gives just "one"; "tw" stays in the caller's buffer and appears once its line end has
// come.
static QStringList linesOf(const QByteArray &bytes)
{
    QStringList lines;
    const QList<QByteArray> parts = bytes.split('\n');
    // The last part is an unfinished line, or empty after a line end.
    for (int i = 0; i + 1 < parts.size(); ++i)
        lines.append(QString::fromUtf8(parts.at(i)));
    return lines;
}

QStringList ServiceRun::outputLines()
{
    readOutputs();
    return linesOf(out);
}

QStringList ServiceRun::errorLines()
{
    readOutputs();
    return linesOf(err);
}

bool ServiceRun::waitForOutputLines(int count, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (outputLines().size() < count) {
        // The program may have written its last lines between the loop's count and its end, so
        // they are counted once more.
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return outputLines().size() >= count;
        process.waitForReadyRead(50);
    }
    return true;
}

bool ServiceRun::waitForErrorLine(const QString &start, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    for (;;) {
        // All lines of the run are searched each time, so one that came before this call counts
        // too.
        for (const QString &line : errorLines()) {
            if (line.startsWith(start))
                return true;
        }
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        // launch() leaves the read channel at its default, standard output, so an error line need
        // not cut this pause short; the next errorLines() picks it up.
        process.waitForReadyRead(50);
    }
}

QStringList ServiceRun::logMessages() const
{
    return logFileMessages(configDir());
}

void ServiceRun::signal(int signalNumber)
{
    // Without a running process the ID is 0, and kill() with 0 would signal the test's own process
    // group.
    if (process.state() == QProcess::Running)
        ::kill(pid_t(process.processId()), signalNumber);
}

int ServiceRun::waitForExit(int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    // Short waits with reads in between keep collecting output while the program shuts down.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForFinished(100);
        readOutputs();
    }
    readOutputs();
    // The result is -1 when the time ran out or a signal killed the program; a program that
    // handles SIGTERM and exits with 0 gives 0.
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}
