#include "signalwatcher.h"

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
