#include "web/streamclient.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <cstring>

StreamClient::StreamClient(MHD_Connection *connection, MHD_socket socket)
    : connection(connection),
      socket(socket)
{
}

StreamClient::Push StreamClient::push(const QByteArray &bytes)
{
    QMutexLocker locker(&mutex);
    if (gone || closing)
        return Gone;
    if (pending.size() + bytes.size() > BufferLimit) {
        closing = true;
        pending.clear();
        // The library closes the socket only after released(), which waits
        // for this lock: the descriptor is still this client's.
#ifdef Q_OS_WIN
        ::shutdown(socket, SD_BOTH);
#else
        ::shutdown(socket, SHUT_RDWR);
#endif
        wake();
        return Dropped;
    }
    pending += bytes;
    wake();
    return Taken;
}

void StreamClient::close()
{
    QMutexLocker locker(&mutex);
    if (gone || closing)
        return;
    closing = true;
    wake();
}

void StreamClient::wake()
{
    if (suspended) {
        suspended = false;
        MHD_resume_connection(connection);
    }
}

ssize_t StreamClient::read(char *buffer, size_t max)
{
    QMutexLocker locker(&mutex);
    if (closing)
        return MHD_CONTENT_READER_END_WITH_ERROR;
    if (pending.isEmpty()) {
        // Suspended here, under the lock: a push that follows resumes it.
        suspended = true;
        MHD_suspend_connection(connection);
        return 0;
    }
    const int size = int(qMin<size_t>(max, size_t(pending.size())));
    std::memcpy(buffer, pending.constData(), size_t(size));
    pending.remove(0, size);
    return size;
}

void StreamClient::released()
{
    QMutexLocker locker(&mutex);
    gone = true;
}
