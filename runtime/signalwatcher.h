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
// is destroyed. Does nothing where these signals do not exist.
class SignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    // False when the pipe or the handlers could not be set up.
    bool isActive() const { return notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *notifier = nullptr;
};

#endif // SIGNALWATCHER_H
