#include "socketdescriptor.h"

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <winsock2.h>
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
