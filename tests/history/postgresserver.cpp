/*
 * Drives a throwaway PostgreSQL server through its command-line tools, and creates databases in it
 * over an SQL connection. Starting and stopping go through one helper that blocks until the tool
 * exits. A database can only be created after a successful start, which also settles the port. The
 * data folder and port outlive a stop, so a later start brings the same databases back. Failures
 * return false and leave their text in a shared error string that later successes don't clear.
 */
#include "postgresserver.h"
#include "support/freeport.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <unistd.h>

namespace {

// Ends in a slash because the tool's name is appended as it is.
const QString BinDir = QStringLiteral("/usr/lib/postgresql/15/bin/");

} // namespace

PostgresServer::PostgresServer()
{
    // The postgres user must reach its data folder and the socket below ours.
    QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther
                                           | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup);
}

PostgresServer::~PostgresServer()
{
    // Runs before the members are destroyed, so the server is down when the temporary folder is
    // deleted. Immediate mode skips the shutdown checkpoint, as the data is thrown away anyway.
    if (running)
        runTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), root.filePath(QStringLiteral("data")),
                                           QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
                                           QStringLiteral("stop")});
}

bool PostgresServer::runTool(const QString &tool, const QStringList &arguments, int limitMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Neither our locale nor our folder need to exist for the postgres user.
    process.setWorkingDirectory(root.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    // The "--" keeps runuser from taking the tool's own options, such as -D, as its own.
    if (::geteuid() == 0)
        process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                             QStringLiteral("--"), BinDir + tool} + arguments);
    else
        process.start(BinDir + tool, arguments);
    // The wait also fails when the program could not be started or the limit ran out; a tool still
    // running is then killed as `process` is destroyed.
    if (!process.waitForFinished(limitMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QStringLiteral("%1 failed: %2").arg(tool, QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

bool PostgresServer::start()
{
    const QString data = root.filePath(QStringLiteral("data"));
    if (!initialized) {
        if (!runTool(QStringLiteral("initdb"), {QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"),
                                                QStringLiteral("-U"), QStringLiteral("postgres"),
                                                QStringLiteral("-E"), QStringLiteral("UTF8")}))
            return false;
        // Set only after success, so a failed initdb is tried again by the next start.
        initialized = true;
        serverPort = freeLoopbackPort();
    }
    running = runTool(QStringLiteral("pg_ctl"),
                      {QStringLiteral("-D"), data, QStringLiteral("-w"), QStringLiteral("-o"),
                       QStringLiteral("-k %1 -p %2 -c listen_addresses=''").arg(root.path()).arg(serverPort),
                       QStringLiteral("-l"), root.filePath(QStringLiteral("server.log")), QStringLiteral("start")});
    return running;
}

bool PostgresServer::stop()
{
    if (!runTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), root.filePath(QStringLiteral("data")),
                                            QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                                            QStringLiteral("stop")}))
        return false;
    // Reached only when the stop worked; otherwise the destructor still tries.
    running = false;
    return true;
}

bool PostgresServer::createDatabase(const QString &name)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("postgres-admin"));
        // libpq takes a host that begins with a slash as the folder of a Unix socket.
        db.setHostName(socketDir());
        db.setPort(serverPort);
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            QSqlQuery query(db);
            // The name is the test's own, not outside text.
            ok = query.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
            if (!ok)
                error = query.lastError().text();
            db.close();
        } else {
            error = db.lastError().text();
        }
    }
    // Qt wants no connection or query object left when a connection is removed, hence the block
    // above. Removing it frees the name for the next call.
    QSqlDatabase::removeDatabase(QStringLiteral("postgres-admin"));
    return ok;
}
