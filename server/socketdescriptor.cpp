/*
 * Wraps the socket calls the server makes on raw descriptors, with a branch for Unix, one for
 * Windows and a fallback that does nothing or reports failure. The spare descriptor merely
 * occupies a slot in the process's table: releasing it lets acceptWaiting() take one queued
 * connection, and once that is closed, hold() can fill the slot again. A peer's address has to be
 * read before its descriptor is closed.
 */
#include "server/socketdescriptor.h"

#if defined(Q_OS_UNIX)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <winsock2.h>
#include <ws2tcpip.h>
#endif

void closeSocketDescriptor(qintptr descriptor)
{
#if defined(Q_OS_UNIX)
    ::close(int(descriptor));
#elif defined(Q_OS_WIN)
    ::closesocket(SOCKET(descriptor));
#else
    Q_UNUSED(descriptor);
#endif
}

QHostAddress peerAddressOf(qintptr descriptor, quint16 *port)
{
    if (port)
        *port = 0;
#if defined(Q_OS_UNIX) || defined(Q_OS_WIN)
    // Large enough and aligned for either family; a plain sockaddr is too short for an IPv6
    // address.
    sockaddr_storage storage {};
    auto *address = reinterpret_cast<sockaddr *>(&storage);
#if defined(Q_OS_UNIX)
    socklen_t length = sizeof(storage);
    if (::getpeername(int(descriptor), address, &length) != 0)
        return QHostAddress();
#else
    int length = sizeof(storage);
    if (::getpeername(SOCKET(descriptor), address, &length) != 0)
        return QHostAddress();
#endif
    if (address->sa_family != AF_INET && address->sa_family != AF_INET6)
        return QHostAddress();
    // Ports arrive in network byte order: without ntohs(), 8080 (0x1F90) would read as 36895
    // (0x901F) on a little-endian machine.
    if (port) {
        *port = address->sa_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in *>(address)->sin_port)
                                              : ntohs(reinterpret_cast<sockaddr_in6 *>(address)->sin6_port);
    }
    return QHostAddress(address);
#else
    Q_UNUSED(descriptor);
    return QHostAddress();
#endif
}

bool raiseListenBacklog(qintptr descriptor)
{
    // QTcpServer listens with a fixed backlog of 50; calling listen() again on
    // a listening socket only changes its backlog.
#if defined(Q_OS_UNIX)
    return ::listen(int(descriptor), SOMAXCONN) == 0;
#elif defined(Q_OS_WIN)
    return ::listen(SOCKET(descriptor), SOMAXCONN) == 0;
#else
    Q_UNUSED(descriptor);
    return false;
#endif
}

qintptr acceptWaiting(qintptr listenDescriptor)
{
#if defined(Q_OS_LINUX)
    // Qt's listening socket is non-blocking, so an empty queue returns at once.
    return ::accept4(int(listenDescriptor), nullptr, nullptr, SOCK_CLOEXEC);
#elif defined(Q_OS_UNIX)
    return ::accept(int(listenDescriptor), nullptr, nullptr);
#elif defined(Q_OS_WIN)
    const SOCKET accepted = ::accept(SOCKET(listenDescriptor), nullptr, nullptr);
    // SOCKET is unsigned, so failure is mapped to the -1 that callers test for.
    return accepted == INVALID_SOCKET ? -1 : qintptr(accepted);
#else
    Q_UNUSED(listenDescriptor);
    return -1;
#endif
}

SpareDescriptor::SpareDescriptor()
{
    hold();
}

SpareDescriptor::~SpareDescriptor()
{
    release();
}

void SpareDescriptor::release()
{
#if defined(Q_OS_UNIX)
    if (descriptor >= 0)
        ::close(descriptor);
#endif
    // Forgotten at once, so that a second release() cannot close a connection that has since been
    // given the same number.
    descriptor = -1;
}

bool SpareDescriptor::hold()
{
#if defined(Q_OS_UNIX)
    if (descriptor < 0)
        descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
#endif
    // Outside Unix nothing is opened, so this stays false and recoverFromAcceptFailure() gives up
    // before accepting.
    return descriptor >= 0;
}
