/*
 * Puts a sequential QIODevice directly on a socket descriptor, over a thin layer that hides the
 * differences between the Unix and Windows calls. Reads and writes try the system call first and
 * never block in it; waiting happens in waitFor() alone, with a deadline. The connected flag is
 * the shared state: an error or the end of the stream clears it, after which reads, writes and
 * waits fail at once. The descriptor itself stays open until close(), which the destructor calls
 * too.
 */
#include "server/connectionsocket.h"
#include "server/socketdescriptor.h"

#include <QDeadlineTimer>

#include <climits>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#elif defined(Q_OS_WIN)
#include <winsock2.h>
#endif

namespace {
// A peer that keeps sending after its frame is not read to its end: past
// this much, its close becomes a reset, which it asked for.
constexpr int DrainLimit = 64 * 1024;

#if defined(Q_OS_UNIX)
using SocketHandle = int;
#if defined(Q_OS_LINUX)
// Per call, so that the descriptor's own mode never costs a system call.
constexpr int NoWait = MSG_DONTWAIT;
#else
// Without a per-call flag, the mode set by setNonBlocking() is what keeps recv() and send() from
// blocking.
constexpr int NoWait = 0;
#endif
#if defined(MSG_NOSIGNAL)
// A write to a peer that has gone then fails with EPIPE instead of raising SIGPIPE, which by
// default ends the process.
constexpr int NoSignal = MSG_NOSIGNAL;
#else
constexpr int NoSignal = 0;
#endif

int lastError() { return errno; }
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
bool interrupted(int error) { return error == EINTR; }

void setNonBlocking(SocketHandle handle)
{
#if !defined(Q_OS_LINUX)
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags >= 0)
        ::fcntl(handle, F_SETFL, flags | O_NONBLOCK);
#else
    Q_UNUSED(handle);
#endif
}

// A failed query counts as no bytes waiting.
qint64 pendingBytes(SocketHandle handle)
{
    int count = 0;
    return ::ioctl(handle, FIONREAD, &count) == 0 ? count : 0;
}

// 1 ready, 0 time-out, -1 error.
int waitOn(SocketHandle handle, bool forWrite, int msecs)
{
    // poll() reports errors and hang-ups unasked, so 1 can also mean a broken connection; the
    // recv() or send() that follows tells which.
    pollfd entry { handle, short(forWrite ? POLLOUT : POLLIN), 0 };
    return ::poll(&entry, 1, msecs);
}
#elif defined(Q_OS_WIN)
using SocketHandle = SOCKET;
constexpr int NoWait = 0;
constexpr int NoSignal = 0;

int lastError() { return ::WSAGetLastError(); }
bool wouldBlock(int error) { return error == WSAEWOULDBLOCK; }
bool interrupted(int error) { return error == WSAEINTR; }

void setNonBlocking(SocketHandle handle)
{
    u_long on = 1;
    ::ioctlsocket(handle, FIONBIO, &on);
}

qint64 pendingBytes(SocketHandle handle)
{
    u_long count = 0;
    return ::ioctlsocket(handle, FIONREAD, &count) == 0 ? qint64(count) : 0;
}

int waitOn(SocketHandle handle, bool forWrite, int msecs)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(handle, &set);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(handle, &failed);
    // Seconds and microseconds: 1500 ms become 1 and 500000.
    timeval timeout { msecs / 1000, (msecs % 1000) * 1000 };
    const int result = ::select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, &failed, &timeout);
    return result == SOCKET_ERROR ? -1 : result;
}
#endif
} // namespace

ConnectionSocket::ConnectionSocket(qintptr descriptor)
    : descriptor(descriptor)
{
    if (descriptor < 0)
        return;
    peer = peerAddressOf(descriptor, &port);
    setNonBlocking(SocketHandle(descriptor));
    connected = true;
    // Unbuffered, so that QIODevice does not read ahead: bytes moved into its buffer would be
    // missing from what pendingBytes() and the system's wait see.
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

ConnectionSocket::~ConnectionSocket()
{
    // Called here because a virtual call from QIODevice's destructor would no longer reach this
    // class's close().
    close();
}

void ConnectionSocket::fail(int error)
{
    connected = false;
    setErrorString(qt_error_string(error));
}

qint64 ConnectionSocket::bytesAvailable() const
{
    if (descriptor < 0)
        return QIODevice::bytesAvailable();
    // The base class's share is what QIODevice holds itself, such as a byte given back with
    // ungetChar().
    return QIODevice::bytesAvailable() + pendingBytes(SocketHandle(descriptor));
}

bool ConnectionSocket::waitFor(bool forWrite, int msecs)
{
    // Set once for all rounds, so an interrupted wait goes on with the time left instead of
    // starting over. A negative msecs becomes 0, a mere look, where poll() would take it as no
    // time limit.
    const QDeadlineTimer deadline(qMax(msecs, 0));
    for (;;) {
        const int result = waitOn(SocketHandle(descriptor), forWrite, int(deadline.remainingTime()));
        if (result > 0)
            return true;
        if (result == 0)
            return false;
        const int error = lastError();
        if (!interrupted(error)) {
            fail(error);
            return false;
        }
    }
}

bool ConnectionSocket::waitForReadyRead(int msecs)
{
    if (!connected)
        return false;
    // Data that is already here counts even if the peer has closed since, so its last bytes can
    // still be read.
    if (bytesAvailable() > 0)
        return true;
    if (!waitFor(false, msecs))
        return false;
    if (pendingBytes(SocketHandle(descriptor)) > 0)
        return true;
    // Readable with nothing to read: the end of the stream, or an error.
    connected = false;
    return false;
}

bool ConnectionSocket::waitForBytesWritten(int msecs)
{
    Q_UNUSED(msecs);
    return false; // every write is with the system when it returns
}

qint64 ConnectionSocket::readData(char *data, qint64 maxSize)
{
    if (!connected)
        return -1;
    for (;;) {
        const auto count = ::recv(SocketHandle(descriptor), data, int(qMin<qint64>(maxSize, INT_MAX)), NoWait);
        if (count > 0)
            return count;
        if (count == 0) {
            connected = false;
            return -1;
        }
        const int error = lastError();
        // 0 means nothing for now and leaves the connection up; -1 means that it has ended or
        // failed.
        if (wouldBlock(error))
            return 0;
        if (!interrupted(error)) {
            fail(error);
            return -1;
        }
    }
}

// The system takes a frame whole unless its send buffer is full; then this
// waits for room, up to WriteTimeoutMs in all.
qint64 ConnectionSocket::writeData(const char *data, qint64 size)
{
    if (!connected) {
        setErrorString(tr("Not connected"));
        return -1;
    }
    // One deadline covers the whole write, however many pieces it takes.
    const QDeadlineTimer deadline(WriteTimeoutMs);
    qint64 written = 0;
    while (written < size) {
        const auto count = ::send(SocketHandle(descriptor), data + written,
                                  int(qMin<qint64>(size - written, INT_MAX)), NoWait | NoSignal);
        if (count > 0) {
            written += count;
            continue;
        }
        const int error = lastError();
        if (count < 0 && interrupted(error))
            continue;
        if (count < 0 && !wouldBlock(error)) {
            fail(error);
            return -1;
        }
        if (deadline.hasExpired() || !waitFor(true, int(deadline.remainingTime()))) {
            // waitFor() also returns false on an error, and fail() has then cleared connected and
            // set the system's text, which must not be overwritten.
            if (connected)
                setErrorString(tr("Write timed out"));
            // If 3000 of 5000 bytes went out before the time-out, the result is 3000; -1 is kept
            // for nothing sent. The connection still counts as connected then.
            return written > 0 ? written : -1;
        }
    }
    return written;
}

void ConnectionSocket::close()
{
    if (descriptor >= 0) {
        // After an error or the end of the stream there is nothing worth draining.
        if (connected) {
            char scrap[1024];
            int drained = 0;
            while (drained < DrainLimit) {
                const auto count = ::recv(SocketHandle(descriptor), scrap, int(sizeof scrap), NoWait);
                // Also ends the loop when nothing is waiting: the drain takes what has arrived and
                // does not wait for more.
                if (count <= 0)
                    break;
                drained += int(count);
            }
        }
        closeSocketDescriptor(descriptor);
        // Makes a second close(), such as the destructor's, skip the descriptor, whose number the
        // system may have given to another connection by then.
        descriptor = -1;
        connected = false;
    }
    QIODevice::close();
}
