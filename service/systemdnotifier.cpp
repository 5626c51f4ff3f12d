#include "service/systemdnotifier.h"

#include <QTimerEvent>

#include <systemd/sd-daemon.h>

#include <climits>
#include <ctime>

SystemdNotifier::SystemdNotifier(QObject *parent)
    : QObject(parent)
{
    uint64_t usec = 0;
    if (!qEnvironmentVariableIsEmpty("NOTIFY_SOCKET") && sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        // Half the limit, as the manager's documentation asks: one late
        // tick still arrives in time.
        const qint64 intervalMs = qMax<qint64>(1, qint64(usec / 2000));
        watchdogTimer.start(int(qMin<qint64>(intervalMs, INT_MAX)), Qt::PreciseTimer, this);
    }
}

void SystemdNotifier::ready(const QString &status)
{
    statusTimer.stop();
    pendingStatus.clear();
    sendStatus(QByteArrayLiteral("READY=1\n"), status);
}

void SystemdNotifier::reloading()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const quint64 usec = quint64(now.tv_sec) * 1000000u + quint64(now.tv_nsec) / 1000u;
    send(QByteArrayLiteral("RELOADING=1\nMONOTONIC_USEC=") + QByteArray::number(usec));
}

void SystemdNotifier::stopping()
{
    // A status still held back (why it stops) goes with it.
    QByteArray state = QByteArrayLiteral("STOPPING=1");
    if (statusTimer.isActive())
        state += "\nSTATUS=" + statusText(pendingStatus);
    statusTimer.stop();
    pendingStatus.clear();
    send(state);
}

void SystemdNotifier::setStatus(const QString &status)
{
    if (sinceStatus.isValid() && sinceStatus.elapsed() < StatusIntervalMs) {
        pendingStatus = status;
        if (!statusTimer.isActive())
            statusTimer.start(int(StatusIntervalMs - sinceStatus.elapsed()), this);
        return;
    }
    sendStatus(QByteArray(), status);
}

void SystemdNotifier::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == watchdogTimer.timerId()) {
        send(QByteArrayLiteral("WATCHDOG=1"));
    } else if (event->timerId() == statusTimer.timerId()) {
        statusTimer.stop();
        sendStatus(QByteArray(), pendingStatus);
        pendingStatus.clear();
    } else {
        QObject::timerEvent(event);
    }
}

void SystemdNotifier::sendStatus(const QByteArray &prefix, const QString &status)
{
    send(prefix + "STATUS=" + statusText(status));
    sinceStatus.start();
}

QByteArray SystemdNotifier::statusText(const QString &status)
{
    // One line: a line break would end the assignment early.
    QString line = status;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.toUtf8();
}

// A manager that is gone or a full socket costs a message, nothing more.
void SystemdNotifier::send(const QByteArray &state)
{
    sd_notify(0, state.constData());
}
