#ifndef PROGRAMENVIRONMENT_H
#define PROGRAMENVIRONMENT_H

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The environment in which tests start the real program: a home and a
// runtime directory of its own below `home`, on the offscreen platform.
inline QProcessEnvironment programEnvironment(const QString &home)
{
    // A runtime directory of its own keeps Qt from warning about a missing one.
    const QString runtimeDir = home + QStringLiteral("/runtime");
    QDir().mkpath(runtimeDir);
    QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // In the sanitizer build only real findings may reach standard error.
    if (environment.contains(QStringLiteral("LSAN_OPTIONS"))) {
        environment.insert(QStringLiteral("LSAN_OPTIONS"),
                           environment.value(QStringLiteral("LSAN_OPTIONS"))
                               + QStringLiteral(":print_suppressions=0"));
    }
    return environment;
}

// The number of entries of a /proc folder (descriptors, threads); -1 when
// it does not exist.
inline int procEntryCount(const QString &path)
{
    const QDir dir(path);
    if (!dir.exists())
        return -1;
    return int(dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// The messages of the log file in `configDir`, without their time stamps;
// empty when there is no log.
inline QStringList logFileMessages(const QString &configDir)
{
    QFile file(configDir + QStringLiteral("/ovd.log"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    QStringList messages;
    const QByteArray separator = " :: ";
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int at = line.indexOf(separator);
        if (at >= 0)
            messages.append(QString::fromUtf8(line.mid(at + separator.size())));
    }
    return messages;
}

#endif // PROGRAMENVIRONMENT_H
