#include "ovdmain.h"
#include "signalwatcher.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(resources);

    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Arial"), 10));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orvikdemo-48.png")));

    // Installed before the window exists, because the window's constructor
    // starts the listener; a signal that comes early waits in the pipe until
    // the event loop runs.
    SignalWatcher signalWatcher;

    OvdMain window;
    // Ctrl+C, kill or the end of the desktop session close the window just
    // as the user would, so the threads stop and the settings are saved.
    QObject::connect(&signalWatcher, &SignalWatcher::received, &window, &QWidget::close);
    window.show();
    return app.exec();
}
