#ifndef STREAMCLIENT_H
#define STREAMCLIENT_H

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <microhttpd.h>

// One client of the event stream: the bytes that wait for it, bounded,
// between the Qt thread that adds them and the HTTP library's thread that
// sends them. With nothing to send, its connection is suspended (the
// library does not poll it) until the next push. A push that finds the
// buffer full drops the client: its socket is shut down, so that a client
// that stopped reading is closed at once, not waited for.
class StreamClient
{
public:
    // Unsent bytes past this, when the next events come, drop a client;
    // about 200 events. The further pieces of one drain are taken whatever
    // waits, so that a burst larger than this reaches a client that keeps
    // up: what a client holds is bounded by this and one drain's pieces,
    // which all clients share.
    static constexpr int BufferLimit = 64 * 1024;

    StreamClient(MHD_Connection *connection, MHD_socket socket);

    enum Push { Taken, Dropped, Gone };
    // Qt thread. `bytes` is kept as it is, shared with the other clients,
    // not copied; `more`: a further piece of the same drain. Dropped: the
    // buffer was full, the client is closed now; Gone: it had left or was
    // closed before.
    Push push(const QByteArray &bytes, bool more = false);
    // Ends the stream at the next chance.
    void close();

    // The library's thread: the next bytes (the content reader's contract),
    // and the end of the connection.
    ssize_t read(char *buffer, size_t max);
    void released();

private:
    // With the mutex held.
    void wake();

    MHD_Connection *const connection;
    const MHD_socket socket;
    mutable QMutex mutex;
    QList<QByteArray> pending;
    int pendingBytes = 0;
    int readOfFirst = 0;
    bool suspended = false;
    bool closing = false;
    bool gone = false;
};

#endif // STREAMCLIENT_H
