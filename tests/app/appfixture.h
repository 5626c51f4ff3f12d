#ifndef APPFIXTURE_H
#define APPFIXTURE_H

#include "support/freeport.h"
#include "protocol/frame.h"
#include "runtime/startoptions.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>

// The files of the program below the (temporary) home directory, and a free
// port for its listener.
namespace AppFixture {

inline QString configDir(const QString &home = QDir::homePath())
{
    return QDir::cleanPath(home) + QStringLiteral("/veltra/OrvikDemo");
}

inline QString iniPath(const QString &home = QDir::homePath())
{
    return configDir(home) + QStringLiteral("/ovd.ini");
}

inline QString logPath(const QString &home = QDir::homePath())
{
    return configDir(home) + QStringLiteral("/ovd.log");
}

inline void removeConfig()
{
    QDir(configDir()).removeRecursively();
}

// Writes the INI file as someone would by hand.
inline bool writeIni(const QString &text, const QString &home = QDir::homePath())
{
    if (!QDir().mkpath(configDir(home)))
        return false;
    QFile file(iniPath(home));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) >= 0;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The [General] section for a listener on the loopback address.
inline QString generalSection(quint16 port, bool logging = false)
{
    return QStringLiteral("[General]\nListen.IpAddress=127.0.0.1\nListen.Port=%1\nLogging=%2\n")
        .arg(port)
        .arg(logging ? QStringLiteral("true") : QStringLiteral("false"));
}

inline QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(payload.size() + Frame::Overhead, '\0');
    buildFrame(payload.constData(), payload.size(), bytes.data());
    return bytes;
}

// A scanner "SC01" reporting the barcode 123456 with the trigger pressed.
inline QByteArray barcodeNotification()
{
    return frame(QByteArray::fromHex("22 00 81 05 00 00 00 00 C2 00 06 31 32 33 34 35 36 "
                                           "01 00 00 04 53 43 30 31"));
}

// A run that listens on a loopback port that the system picks; the INI
// keeps its own address and port.
inline StartOptions loopbackRun()
{
    StartOptions options;
    options.address = QStringLiteral("127.0.0.1");
    options.port = 0;
    return options;
}

} // namespace AppFixture

#endif // APPFIXTURE_H
