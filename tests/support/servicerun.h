#ifndef SERVICERUN_H
#define SERVICERUN_H

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The built orvikdemo-server with a home and a config folder of its own,
// listening on a free loopback port, watched through its stdout, stderr and
// log file.
class ServiceRun
{
public:
    ServiceRun();
    // Another program with the same options, such as the window's.
    explicit ServiceRun(const QString &program);
    ~ServiceRun();

    QString configDir() const;
    QString iniPath() const { return configDir() + QStringLiteral("/ovd.ini"); }
    bool writeIni(const QString &ini) const;

    // Writes `ini` when given, starts the program with `arguments` after
    // --config-dir, --address 127.0.0.1 and --port 0, and waits until it
    // says where it listens.
    bool start(const QString &ini, const QStringList &arguments = QStringList());
    // Starts it without waiting, for runs that are meant to fail.
    bool launch(const QStringList &arguments);
    // An environment variable for the next start; a service manager's own
    // (NOTIFY_SOCKET, WATCHDOG_USEC) never reach the program otherwise.
    void setEnvironment(const QString &name, const QString &value);
    quint16 port() const { return listenPort; }
    qint64 processId() const { return process.processId(); }

    // The lines on stdout and stderr so far, without line ends.
    QStringList outputLines();
    QStringList errorLines();
    // Polls both outputs until `count` stdout lines came or `limitMs` passed.
    bool waitForOutputLines(int count, int limitMs = 30000);
    bool waitForErrorLine(const QString &start, int limitMs = 30000);

    QStringList logMessages() const;

    // Sends `signalNumber` (SIGTERM: waits for the end). Returns the exit
    // code, or -1 when the program crashed or did not end.
    void signal(int signalNumber);
    int waitForExit(int limitMs = 120000);

private:
    Q_DISABLE_COPY(ServiceRun)

    void readOutputs();

    const QString program;
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment extraEnvironment;
    quint16 listenPort = 0;
    QByteArray out;
    QByteArray err;
};

#endif // SERVICERUN_H
