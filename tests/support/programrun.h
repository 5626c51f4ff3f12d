#ifndef PROGRAMRUN_H
#define PROGRAMRUN_H

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The built program, started as a person would on the offscreen platform
// with a home and a config folder of its own, and watched from outside: its
// standard error, its log file and its entries in /proc.
class ProgramRun
{
public:
    ProgramRun();
    ~ProgramRun();

    QString configDir() const;

    // Writes `ini` as ovd.ini, starts the program on a free loopback port,
    // behind `wrapper` (a command such as prlimit) when given, and waits
    // until it says where it listens.
    bool start(const QString &ini, const QStringList &wrapper = QStringList());
    // Starts the program again on ovd.ini as it stands, as start() does.
    bool launch(const QStringList &wrapper = QStringList());
    quint16 port() const { return listenPort; }
    bool isRunning() const { return process.state() == QProcess::Running; }

    // Entries of /proc/<pid>/fd and /proc/<pid>/task; -1 when gone.
    int descriptorCount() const;
    int threadCount() const;
    // Those of its threads that serve connections or wait for one, by the
    // name Qt gives a thread: its class.
    int eventThreadCount() const;

    // The messages of the log file's lines, without their timestamps.
    QStringList logMessages() const;
    int logCount(const QString &prefix) const;

    // Sends SIGTERM and waits for the end: the exit code, or -1 when the
    // program crashed or did not end.
    int terminate();
    QByteArray standardError();

private:
    Q_DISABLE_COPY(ProgramRun)

    QTemporaryDir home;
    QProcess process;
    quint16 listenPort = 0;
    QByteArray errorText;
};

#endif // PROGRAMRUN_H
