#ifndef WINDOWSSERVICE_H
#define WINDOWSSERVICE_H

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// orvikdemo-server under Windows' Service Control Manager: registering and
// removing the service, and running as one. Windows only.
//
// Running: the manager's dispatcher takes a thread of its own, because it
// blocks for as long as the service runs, while the event loop stays on the
// main thread. A stop or a shutdown from the manager arrives as
// stopRequested(), delivered by the event loop; the program stops in order
// and then calls reportStopped(), which lets the manager know.
class WindowsService : public QObject
{
    Q_OBJECT

public:
    static const wchar_t *const Name;

    explicit WindowsService(QObject *parent = nullptr);
    ~WindowsService() override;

    // Registers the program as a service that starts with the system and
    // runs it with `arguments`. Returns false and sets `message` on failure.
    static bool install(const QStringList &arguments, QString &message);
    // Stops the service if it runs and removes it.
    static bool uninstall(QString &message);

    // Connects to the manager; false (and `error`) when the program was not
    // started by it.
    bool start(QString &error);
    void reportStopped(int exitCode);

    // The link to the manager while the service runs; defined beside the
    // manager's callbacks, which reach it.
    struct Connection;

signals:
    void stopRequested();

private:
    std::unique_ptr<Connection> connection;
};

#endif // WINDOWSSERVICE_H
