/*
 * Runs the built program as a child process and learns its port from its own standard error.
 * start() writes ovd.ini and hands over to launch(), which asks for port 0 and reads until the
 * line with the chosen port is there. The counting methods then find the process in /proc by its
 * ID. launch() empties errorText, and both it and standardError() append to it, so the text covers
 * the current run.
 */
#include "support/programrun.h"
#include "support/programenvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <csignal>

ProgramRun::ProgramRun()
{
    QDir(home.path()).mkpath(QStringLiteral("config"));
}

ProgramRun::~ProgramRun()
{
    // The child must have ended before the temporary folder it writes to is removed; `home` is
    // declared before `process` and so destroyed after it.
    if (isRunning()) {
        process.kill();
        process.waitForFinished(10000);
    }
}

QString ProgramRun::configDir() const
{
    return home.path() + QStringLiteral("/config");
}

bool ProgramRun::start(const QString &ini, const QStringList &wrapper)
{
    QFile file(configDir() + QStringLiteral("/ovd.ini"));
    if (!file.open(QIODevice::WriteOnly) || file.write(ini.toUtf8()) < 0)
        return false;
    // Closing flushes the buffered text; otherwise the program could read an empty or partial
    // file.
    file.close();
    return launch(wrapper);
}

bool ProgramRun::launch(const QStringList &wrapper)
{
    errorText.clear();
    listenPort = 0;
    process.setProcessEnvironment(programEnvironment(home.path()));
    // waitForReadyRead() follows the current read channel, and the awaited line comes on standard
    // error.
    process.setReadChannel(QProcess::StandardError);

    QStringList arguments = wrapper;
    arguments << QStringLiteral(OVD_PROGRAM) << QStringLiteral("-platform")
              << QStringLiteral("offscreen") << QStringLiteral("--port") << QStringLiteral("0")
              << QStringLiteral("--address") << QStringLiteral("127.0.0.1")
              << QStringLiteral("--config-dir") << configDir();
    // Without a wrapper the first element is the program itself; with one it is the wrapper, and
    // the program becomes one of its arguments. The process ID is then the wrapper's, which stays
    // right for /proc only if the wrapper replaces itself with the program, as prlimit does.
    process.start(arguments.takeFirst(), arguments);
    if (!process.waitForStarted(10000))
        return false;

    const QByteArray prefix = "Listening on 127.0.0.1:";
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && isRunning()) {
        process.waitForReadyRead(100);
        errorText += process.readAllStandardError();
        const int at = errorText.indexOf(prefix);
        const int end = errorText.indexOf('\n', at);
        // The line end must be there too: a read may stop after "...:40" when the port is 40123,
        // and 40 would be taken for it.
        if (at >= 0 && end > at) {
            listenPort = quint16(errorText.mid(at + prefix.size(), end - at - prefix.size()).toUInt());
            return listenPort != 0;
        }
    }
    return false;
}

int ProgramRun::descriptorCount() const
{
    return procEntryCount(QStringLiteral("/proc/%1/fd").arg(process.processId()));
}

int ProgramRun::threadCount() const
{
    return procEntryCount(QStringLiteral("/proc/%1/task").arg(process.processId()));
}

int ProgramRun::eventThreadCount() const
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(process.processId());
    int count = 0;
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        // A thread may end between the listing and open(); it is then not counted. The kernel
        // keeps 15 characters of a thread name and this one has 14, so it compares whole.
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "OvdEventThread")
            ++count;
    }
    return count;
}

QStringList ProgramRun::logMessages() const
{
    return logFileMessages(configDir());
}

int ProgramRun::logCount(const QString &prefix) const
{
    int count = 0;
    for (const QString &message : logMessages())
        count += message.startsWith(prefix) ? 1 : 0;
    return count;
}

int ProgramRun::terminate()
{
    if (!isRunning())
        return -1;
    ::kill(pid_t(process.processId()), SIGTERM);
    // An end by the signal itself, without a handler that exits, is no NormalExit and gives -1.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

QByteArray ProgramRun::standardError()
{
    errorText += process.readAllStandardError();
    return errorText;
}
