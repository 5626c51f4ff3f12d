#ifndef SYSTEMDNOTIFIER_H
#define SYSTEMDNOTIFIER_H

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

// Tells systemd how a service of Type=notify is doing: ready, reloading,
// stopping, a status line, and the watchdog's keep-alive from the event
// loop, so that a loop that hangs is seen. Without NOTIFY_SOCKET (a run by
// hand) every call does nothing.
class SystemdNotifier : public QObject
{
    Q_OBJECT

public:
    // Status lines are sent at most this often; the last one always goes.
    static constexpr int StatusIntervalMs = 1000;

    // Starts the watchdog's keep-alive at half of WATCHDOG_USEC when the
    // manager asks for one (for this process).
    explicit SystemdNotifier(QObject *parent = nullptr);

    // READY=1 with the status line.
    void ready(const QString &status);
    // RELOADING=1 with the monotonic clock that newer managers want; a
    // ready() ends the reload.
    void reloading();
    // STOPPING=1, with a status line still held back.
    void stopping();
    // The status line now, or when StatusIntervalMs has passed since the
    // last one; of several meanwhile only the last is sent.
    void setStatus(const QString &status);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void send(const QByteArray &state);
    void sendStatus(const QByteArray &prefix, const QString &status);
    static QByteArray statusText(const QString &status);

    QBasicTimer watchdogTimer;
    QBasicTimer statusTimer;
    QElapsedTimer sinceStatus;
    QString pendingStatus;
};

#endif // SYSTEMDNOTIFIER_H
