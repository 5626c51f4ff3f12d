/*
 * Makes one connected pair of sockets over loopback within a single thread. open() listens,
 * connects the client and runs the accept, which stores the raw descriptor without wrapping it in
 * a socket. Until takeDescriptor() is called the descriptor belongs to this object; afterwards the
 * destructor leaves it alone.
 */
#include "support/loopbackserver.h"

#include <QHostAddress>

#if defined(Q_OS_UNIX)
#include <sys/ioctl.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <winsock2.h>
#endif

namespace {

constexpr int ConnectTimeoutMs = 10000;

void closeDescriptor(qintptr descriptor)
{
#if defined(Q_OS_UNIX)
    ::close(int(descriptor));
#elif defined(Q_OS_WIN)
    ::closesocket(SOCKET(descriptor));
#else
    Q_UNUSED(descriptor);
#endif
}

} // namespace

LoopbackServer::LoopbackServer() = default;

LoopbackServer::~LoopbackServer()
{
    peer.abort();
    if (descriptor != -1 && !taken)
        closeDescriptor(descriptor);
}

bool LoopbackServer::open()
{
    if (!listen(QHostAddress::LocalHost, 0))
        return false;
    peer.connectToHost(QHostAddress::LocalHost, serverPort());
    if (!peer.waitForConnected(ConnectTimeoutMs))
        return false;
    // The wait calls incomingConnection(), which stores the descriptor, so both are checked.
    return waitForNewConnection(ConnectTimeoutMs) && descriptor != -1;
}

qintptr LoopbackServer::takeDescriptor()
{
    taken = true;
    return descriptor;
}

qint64 LoopbackServer::pendingOnAcceptedSide() const
{
#if defined(Q_OS_UNIX)
    int count = 0;
    if (::ioctl(int(descriptor), FIONREAD, &count) == 0)
        return count;
#elif defined(Q_OS_WIN)
    u_long count = 0;
    if (::ioctlsocket(SOCKET(descriptor), FIONREAD, &count) == 0)
        return qint64(count);
#endif
    return -1;
}

bool LoopbackServer::send(const QByteArray &bytes)
{
    if (peer.write(bytes) != bytes.size())
        return false;
    while (peer.bytesToWrite() > 0) {
        // One wait may send only part of the bytes, hence the loop.
        if (!peer.waitForBytesWritten(ConnectTimeoutMs))
            return false;
    }
    return true;
}

void LoopbackServer::incomingConnection(qintptr socketDescriptor)
{
    // Only the first connection is kept; a later one is closed at once.
    if (descriptor == -1)
        descriptor = socketDescriptor;
    else
        closeDescriptor(socketDescriptor);
}
