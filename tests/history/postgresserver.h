#ifndef POSTGRESSERVER_H
#define POSTGRESSERVER_H

#include <QString>
#include <QTemporaryDir>

// A PostgreSQL 15 of the test's own: initdb into a temporary folder, a Unix
// socket in that folder only (no TCP), trust for local connections. Run as
// the postgres user when the test runs as root, as initdb refuses root.
class PostgresServer
{
public:
    PostgresServer();
    ~PostgresServer();

    // initdb on the first call; then pg_ctl start, waiting until it accepts.
    bool start();
    bool stop();
    bool createDatabase(const QString &name);

    QString socketDir() const { return root.path(); }
    int port() const { return serverPort; }
    QString errorText() const { return error; }

private:
    Q_DISABLE_COPY(PostgresServer)

    bool runTool(const QString &tool, const QStringList &arguments, int limitMs = 60000);

    QTemporaryDir root;
    int serverPort = 0;
    bool initialized = false;
    bool running = false;
    QString error;
};

#endif // POSTGRESSERVER_H
