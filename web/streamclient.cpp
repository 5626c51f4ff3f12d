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

StreamClient::Push StreamClient::push(const QByteArray &bytes, bool more)
{
    QMutexLocker locker(&mutex);
    if (gone || closing)
        return Gone;
    if (!more && pendingBytes + bytes.size() > BufferLimit) {
        closing = true;
        pending.clear();
        pendingBytes = 0;
        readOfFirst = 0;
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
    pending.append(bytes);
    pendingBytes += bytes.size();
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
    size_t size = 0;
    while (size < max && !pending.isEmpty()) {
        const QByteArray &first = pending.first();
        const size_t part = qMin(max - size, size_t(first.size() - readOfFirst));
        std::memcpy(buffer + size, first.constData() + readOfFirst, part);
        size += part;
        readOfFirst += int(part);
        if (readOfFirst == first.size()) {
            pending.removeFirst();
            readOfFirst = 0;
        }
    }
    pendingBytes -= int(size);
    return ssize_t(size);
}

void StreamClient::released()
{
    QMutexLocker locker(&mutex);
    gone = true;
}
