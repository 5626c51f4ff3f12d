#ifndef SIGNALWATCHER_H
#define SIGNALWATCHER_H

#include <QObject>

QT_BEGIN_NAMESPACE
class QSocketNotifier;
QT_END_NAMESPACE

// Turns SIGINT, SIGTERM and SIGHUP into the Qt signal received(), delivered
// by the event loop, so that they can end the program the orderly way. The
// handler only writes the signal number into a pipe that a QSocketNotifier
// watches. One instance at a time; it restores the previous handlers when it
// is destroyed.
//
// On Windows a console control handler does the same: Ctrl+C arrives as
// SIGINT; Ctrl+Break, the console's closing, a logoff and the system's
// shutdown as SIGTERM. For the last three the system ends the process once
// the handler returns, so the handler waits until the watcher is destroyed,
// after the program's orderly stop.
class SignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    // False when the pipe or the handlers could not be set up.
    bool isActive() const { return active; }

signals:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *notifier = nullptr;
    bool active = false;
};

#endif // SIGNALWATCHER_H
