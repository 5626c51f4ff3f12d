#include "runtime/signalwatcher.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int WatchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int WatchedCount = int(sizeof(WatchedSignals) / sizeof(WatchedSignals[0]));

// A signal handler reaches nothing but file-scope state: the pipe's write end
// and the handlers to put back. Set before the handlers are installed.
volatile sig_atomic_t writeEnd = -1;
int readEnd = -1;
struct sigaction previousActions[WatchedCount];

void handleSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    const ssize_t written = ::write(writeEnd, &byte, 1);
    (void)written;
    errno = savedErrno;
}

bool makePipe()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

void closePipe()
{
    ::close(readEnd);
    ::close(writeEnd);
    readEnd = -1;
    writeEnd = -1;
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent)
    : QObject(parent)
{
    if (readEnd != -1 || !makePipe())
        return;

    struct sigaction action = {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < WatchedCount; ++i)
        ::sigaction(WatchedSignals[i], &action, &previousActions[i]);

    notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SignalWatcher::readPipe);
    active = true;
}

SignalWatcher::~SignalWatcher()
{
    if (!notifier)
        return;
    for (int i = 0; i < WatchedCount; ++i)
        ::sigaction(WatchedSignals[i], &previousActions[i], nullptr);
    delete notifier;
    notifier = nullptr;
    closePipe();
}

void SignalWatcher::readPipe()
{
    unsigned char bytes[16];
    ssize_t count;
    while ((count = ::read(readEnd, bytes, sizeof(bytes))) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit received(bytes[i]);
    }
}

#elif defined(Q_OS_WIN)
#include <QMetaObject>

#include <csignal>
#include <mutex>

#include <windows.h>

namespace {

// The console control handler runs on a thread that the system starts for
// each event and has no context pointer, so it reaches the one watcher
// through file-scope state, under a lock that the watcher's destructor
// takes too.
std::mutex watcherLock;
SignalWatcher *currentWatcher = nullptr;
// Set when the watcher is destroyed, that is when the program has finished
// its orderly stop: the handler of a closing console or of a shutdown keeps
// the process alive until then, because the system ends it as soon as the
// handler returns.
HANDLE stoppedEvent = nullptr;

BOOL WINAPI handleConsoleControl(DWORD type)
{
    int signalNumber = SIGTERM;
    bool waitForStop = false;
    switch (type) {
    case CTRL_C_EVENT:
        signalNumber = SIGINT;
        break;
    case CTRL_BREAK_EVENT:
        break;
    case CTRL_LOGOFF_EVENT:
        // Without a console of its own the program runs as a service, which
        // goes on serving when a user logs off.
        if (!GetConsoleWindow())
            return FALSE;
        waitForStop = true;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        waitForStop = true;
        break;
    default:
        return FALSE;
    }

    HANDLE stopped = nullptr;
    {
        const std::lock_guard<std::mutex> lock(watcherLock);
        if (!currentWatcher)
            return FALSE;
        SignalWatcher *const watcher = currentWatcher;
        // Queued: delivered by the event loop's thread; dropped if the
        // watcher is gone by then.
        QMetaObject::invokeMethod(watcher, [watcher, signalNumber] {
            emit watcher->received(signalNumber);
        }, Qt::QueuedConnection);
        stopped = stoppedEvent;
    }
    if (waitForStop && stopped)
        WaitForSingleObject(stopped, INFINITE);
    return TRUE;
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent)
    : QObject(parent)
{
    const std::lock_guard<std::mutex> lock(watcherLock);
    if (currentWatcher)
        return;
    stoppedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stoppedEvent)
        return;
    if (!SetConsoleCtrlHandler(handleConsoleControl, TRUE)) {
        CloseHandle(stoppedEvent);
        stoppedEvent = nullptr;
        return;
    }
    currentWatcher = this;
    active = true;
}

SignalWatcher::~SignalWatcher()
{
    if (!active)
        return;
    const std::lock_guard<std::mutex> lock(watcherLock);
    SetConsoleCtrlHandler(handleConsoleControl, FALSE);
    currentWatcher = nullptr;
    // A handler that waits lets the system end the process now; the event
    // stays open for it, and the process's end closes it.
    SetEvent(stoppedEvent);
    stoppedEvent = nullptr;
}

void SignalWatcher::readPipe()
{
}

#else

SignalWatcher::SignalWatcher(QObject *parent)
    : QObject(parent)
{
}

SignalWatcher::~SignalWatcher() = default;

void SignalWatcher::readPipe()
{
}

#endif
