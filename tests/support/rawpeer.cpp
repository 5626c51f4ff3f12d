/*
 * Drives one blocking IPv4 socket with system calls, so that the test decides when data, a
 * half-close or a reset goes out. connectTo() gets its socket from create(), and close() sets the
 * descriptor back to -1, so that a later connectTo() makes a new one. Failing calls leave their
 * errno in lastError for errorString(). Received bytes gather over all connections of the object.
 */
#include "support/rawpeer.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RawPeer::~RawPeer()
{
    close();
}

bool RawPeer::create()
{
    // A socket made earlier is kept, so connectTo() after create() uses that one and leaks none.
    if (descriptor < 0)
        descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    lastError = descriptor < 0 ? errno : 0;
    return descriptor >= 0;
}

bool RawPeer::connectTo(quint16 port)
{
    if (!create())
        return false;
    // Without TCP_NODELAY the kernel may hold back a small send until earlier data is acknowledged
    // and merge it with the next.
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        lastError = errno;
        return false;
    }
    return true;
}

bool RawPeer::send(const QByteArray &bytes)
{
    // MSG_NOSIGNAL turns a send on a broken connection into an EPIPE error; SIGPIPE would end the
    // test process.
    const ssize_t sent = ::send(descriptor, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    lastError = sent < 0 ? errno : 0;
    return sent == bytes.size();
}

void RawPeer::halfClose()
{
    ::shutdown(descriptor, SHUT_WR);
}

void RawPeer::reset()
{
    // Lingering switched on with a time of 0 makes close() drop unsent data and send a reset.
    const linger abortive { 1, 0 };
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
    close();
}

void RawPeer::close()
{
    if (descriptor >= 0)
        ::close(descriptor);
    // The number may soon belong to another descriptor, so a second close(), such as the
    // destructor's after reset(), must not use it again.
    descriptor = -1;
}

bool RawPeer::waitUntilClosed(int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (descriptor >= 0) {
        pollfd entry { descriptor, POLLIN, 0 };
        // The remaining time is taken anew each round, so interruptions and arriving data do not
        // restart the limit.
        const int ready = ::poll(&entry, 1, int(deadline.remainingTime()));
        if (ready == 0)
            return false;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            lastError = errno;
            return false;
        }
        char chunk[4096];
        const ssize_t count = ::recv(descriptor, chunk, sizeof(chunk), 0);
        if (count > 0) {
            bytes.append(chunk, int(count));
            continue;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // The end, orderly or by a reset.
        lastError = count < 0 ? errno : 0;
        // A recv() of 0 is an orderly end and leaves this false; other errors also end the wait,
        // but only ECONNRESET counts as a reset.
        resetSeen = lastError == ECONNRESET;
        return true;
    }
    return false;
}

quint16 RawPeer::localPort() const
{
    sockaddr_in address {};
    socklen_t size = sizeof(address);
    if (descriptor < 0 || ::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

QString RawPeer::errorString() const
{
    return QString::fromLocal8Bit(std::strerror(lastError));
}
