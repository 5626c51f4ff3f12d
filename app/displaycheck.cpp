#include "app/displaycheck.h"

#include <QLibrary>
#include <QtGlobal>

namespace {

bool platformNamed(const QStringList &arguments)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform"))
            return true;
    }
    return false;
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// Whether the X server of DISPLAY takes a connection, asked as Qt's own xcb
// platform asks it, but without aborting. Without the library Qt's platform
// cannot load either; Qt then says why itself.
bool xServerAnswers()
{
    struct Connection;
    using Connect = Connection *(*)(const char *display, int *screen);
    using HasError = int (*)(Connection *connection);
    using Disconnect = void (*)(Connection *connection);

    QLibrary xcb(QStringLiteral("xcb"), 1);
    const auto connect = reinterpret_cast<Connect>(xcb.resolve("xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(xcb.resolve("xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(xcb.resolve("xcb_disconnect"));
    if (!connect || !hasError || !disconnect)
        return true;
    Connection *connection = connect(nullptr, nullptr);
    // A failed connection is an object too, freed the same way.
    const bool answers = connection && hasError(connection) == 0;
    if (connection)
        disconnect(connection);
    return answers;
}
#endif

} // namespace

QString displayProblem(const QStringList &arguments)
{
    if (platformNamed(arguments))
        return QString();
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QString advice = QStringLiteral("; run orvikdemo-server for a server without a window, "
                                          "or pass -platform offscreen");
    // Qt tries a Wayland display after an X one that fails.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QString();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("orvikdemo: no display (DISPLAY/WAYLAND_DISPLAY unset or unreachable)") + advice;
    if (!xServerAnswers())
        return QStringLiteral("orvikdemo: no display (DISPLAY=%1 cannot be opened)")
                   .arg(qEnvironmentVariable("DISPLAY"))
            + advice;
#endif
    return QString();
}
