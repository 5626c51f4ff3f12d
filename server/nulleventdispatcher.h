#ifndef NULLEVENTDISPATCHER_H
#define NULLEVENTDISPATCHER_H

#include <QAbstractEventDispatcher>

QT_BEGIN_NAMESPACE
class QThread;
QT_END_NAMESPACE

// The event dispatcher of a thread that never runs an event loop. It opens
// no descriptor, unlike Qt's own (an eventfd with GLib, a pipe without), so a
// connection thread costs its socket alone, and a process out of descriptors
// cannot be aborted by a thread that fails to make one. Socket notifiers and
// timers are accepted and never fire; blocking socket calls poll on their own.
class NullEventDispatcher : public QAbstractEventDispatcher
{
    Q_OBJECT

public:
    explicit NullEventDispatcher(QObject *parent = nullptr);

    // Gives `thread` a dispatcher of this kind; call before start().
    static void install(QThread *thread);
    // Deletes the dispatcher of a thread that never ran, which QThread would
    // leak; call from the thread's destructor.
    static void releaseUnused(QThread *thread);

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    bool hasPendingEvents() override;
    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;
    void registerTimer(int timerId, int interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;
    void flush() override;
#ifdef Q_OS_WIN
    bool registerEventNotifier(QWinEventNotifier *notifier) override;
    void unregisterEventNotifier(QWinEventNotifier *notifier) override;
#endif
};

#endif // NULLEVENTDISPATCHER_H
