#ifndef WEBSETTINGS_H
#define WEBSETTINGS_H

#include "runtime/inidocument.h"
#include "runtime/settingdeclaration.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The [Web] section: where the web interface listens and who may use it.
// Only read, never written, like [Mqtt] and [History].
struct WebSettings
{
    static constexpr quint16 DefaultPort = 20080;

    bool enabled = true;
    QString address = QStringLiteral("127.0.0.1");
    quint16 port = DefaultPort; // 0: any free port
    // The credentials of the sign-in to come; never logged or shown. Without
    // any of them the interface serves loopback clients only.
    QString passwordHash;
    QStringList tokens;
    QStringList readOnlyTokens;
    QString certFile;
    QString keyFile;
    // As Listen.AllowFrom: empty lets everyone in (see PeerAllowList).
    QStringList allowFrom;

    bool hasCredentials() const;

    // The keys below "Web/".
    static SettingTable declarations();
    // Reads them; a value out of its range takes its default, and
    // `problems` gets one line that says so. `enabledUnlessWritten` is what
    // a file without Web/Enabled means: the service serves the interface,
    // the window only when asked, so that a window and a service on one
    // machine do not both want the port.
    static WebSettings read(const IniDocument &ini, QVector<IniProblem> &problems,
                            bool enabledUnlessWritten = true);
    // "Web/AllowFrom", for the lines that speak of it.
    static QString allowFromKey();
};

#endif // WEBSETTINGS_H
