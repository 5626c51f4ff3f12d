/*
 * Carries each HTTP request across two threads. The library's thread gathers headers, query and
 * body into a WebConnection; when the body has ended it files the connection under a number in
 * `waiting`, suspends it and posts the number to the Qt thread. There the routes answer, at once
 * or through a worker, and the connection is resumed, which makes the library call onRequest()
 * again to queue the response. `waiting` is shared by both threads and guarded by `mutex`. Closing
 * resumes what still waits without an answer, before the library is stopped.
 */
#include "web/webserver.h"
#include "web/eventstream.h"
#include "web/streamclient.h"
#include "web/webrequest.h"
#include "web/webresponse.h"
#include "web/webroutes.h"
#include "server/socketdescriptor.h"

#include <QMutexLocker>

#include <microhttpd.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <memory>

// One request from its first bytes to its answer, owned by the library's
// connection: made with the request, deleted when the library is done.
struct WebConnection
{
    // Reading becomes Waiting in dispatch(); from there resume() makes it Answered, or close()
    // makes it Abandoned.
    enum Stage { Reading, Waiting, Answered, Abandoned };

    WebServer *server = nullptr;
    MHD_Connection *connection = nullptr;
    WebRequest request;
    // Below: written by the Qt thread under the server's mutex while the
    // connection is suspended, read by the library's thread after it resumes.
    Stage stage = Reading;
    WebResponse response;
    // Set only for an event stream answered with 200; null makes queueAnswer() send the response's
    // body.
    std::shared_ptr<StreamClient> streamClient;
};

namespace {

// A stream client's socket keeps little in the kernel: what a stalled
// client does not take waits in its bounded buffer, where it is counted.
constexpr int StreamSendBuffer = 16 * 1024;
// A piece of the event stream is read and sent at once.
constexpr size_t StreamBlockSize = size_t(EventStream::PieceBytes);

MHD_Result takeHeader(void *cls, MHD_ValueKind, const char *key, size_t keySize, const char *value,
                      size_t valueSize)
{
    auto *request = static_cast<WebRequest *>(cls);
    // Names are stored in lower case, since HTTP header names ignore case: "Host" and "HOST" are
    // both found as "host".
    request->headers.insert(QByteArray(key, int(keySize)).toLower(), QByteArray(value, int(valueSize)));
    return MHD_YES;
}

MHD_Result takeQuery(void *cls, MHD_ValueKind, const char *key, size_t keySize, const char *value,
                     size_t valueSize)
{
    auto *request = static_cast<WebRequest *>(cls);
    // A parameter without "=" has a null value and becomes an empty string, so "?a&b=1" gives a
    // with "" and b with "1". Pairs are appended, so repeated names and their order are kept.
    request->query.append({QString::fromUtf8(key, int(keySize)),
                           value ? QString::fromUtf8(value, int(valueSize)) : QString()});
    return MHD_YES;
}

MHD_Result admitPeer(void *cls, const sockaddr *address, socklen_t)
{
    return static_cast<WebServer *>(cls)->admits(QHostAddress(address)) ? MHD_YES : MHD_NO;
}

// `cls` is the heap copy of the shared pointer that queueAnswer() made, not the client itself. It
// keeps the client alive for as long as the library may still read, whatever happens to the
// WebConnection.
ssize_t readStream(void *cls, uint64_t, char *buffer, size_t max)
{
    return (*static_cast<std::shared_ptr<StreamClient> *>(cls))->read(buffer, max);
}

void freeStream(void *cls)
{
    delete static_cast<std::shared_ptr<StreamClient> *>(cls);
}

// Builds the library's response from the stored answer; called on the library's thread once the
// connection has resumed. MHD_NO makes the library close the connection.
MHD_Result queueAnswer(WebConnection *web)
{
    const WebResponse &answer = web->response;
    MHD_Response *response = nullptr;
    if (web->streamClient) {
        response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, StreamBlockSize, readStream,
                                                     new std::shared_ptr<StreamClient>(web->streamClient),
                                                     freeStream);
    } else {
        // The library takes its own copy of the body, so the response does not depend on how long
        // the WebConnection lives.
        response = MHD_create_response_from_buffer(size_t(answer.body.size()),
                                                   const_cast<char *>(answer.body.constData()),
                                                   MHD_RESPMEM_MUST_COPY);
    }
    if (!response)
        return MHD_NO;
    if (!answer.contentType.isEmpty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.constData());
    for (const auto &header : answer.headers)
        MHD_add_response_header(response, header.first.constData(), header.second.constData());
    const MHD_Result queued = MHD_queue_response(web->connection, uint(answer.status), response);
    // Gives up only this function's reference; a queued response keeps one of its own until it has
    // been sent.
    MHD_destroy_response(response);
    return queued;
}

// Called several times for one request: first with the headers alone, then for each piece of the
// body, then with no upload left, and once more after the connection resumes. `*context` carries
// the WebConnection from call to call.
MHD_Result onRequest(void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                     const char *upload, size_t *uploadSize, void **context)
{
    auto *web = static_cast<WebConnection *>(*context);
    if (!web) {
        web = new WebConnection;
        web->server = static_cast<WebServer *>(cls);
        web->connection = connection;
        web->request.method = method;
        web->request.path = QString::fromUtf8(url);
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, takeHeader, &web->request);
        MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, takeQuery, &web->request);
        if (const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            web->request.peer = QHostAddress(info->client_addr);
        *context = web;
        // Nothing is answered yet, even without a body: the library calls again, and that call
        // dispatches.
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        // What is beyond the bound is read and dropped; the answer says 413.
        if (web->request.bodyTooLarge || web->request.body.size() + *uploadSize > size_t(WebRequest::MaxBodyBytes)) {
            // The flag must stay set: the body is emptied here, so by size alone the next piece
            // would fit again and a truncated body would pass for a whole one.
            web->request.bodyTooLarge = true;
            web->request.body.clear();
        } else {
            web->request.body.append(upload, int(*uploadSize));
        }
        *uploadSize = 0;
        return MHD_YES;
    }
    // No upload left in the Reading stage means that the body is complete. dispatch() changes the
    // stage, so the call after the resume takes the line below instead.
    if (web->stage == WebConnection::Reading) {
        web->server->dispatch(web);
        return MHD_YES;
    }
    // Resumed: answered, or abandoned by a stop.
    return web->stage == WebConnection::Answered ? queueAnswer(web) : MHD_NO;
}

// Called when the library is done with a request, whether it was answered or broken off. The
// context is null if the request ended before onRequest() made one.
void onCompleted(void *, MHD_Connection *, void **context, MHD_RequestTerminationCode)
{
    auto *web = static_cast<WebConnection *>(*context);
    if (!web)
        return;
    // Comes before the delete, so that the Qt thread can no longer find this pointer in `waiting`.
    web->server->forget(web);
    if (web->streamClient)
        web->streamClient->released();
    delete web;
    *context = nullptr;
}

// The last socket call's error in words.
QString socketError()
{
#ifdef Q_OS_WIN
    wchar_t *text = nullptr;
    const int code = WSAGetLastError();
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    // Without a system text the number is given, as in "error 10048".
    const QString words = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return words;
#else
    return QString::fromLocal8Bit(std::strerror(errno));
#endif
}

} // namespace

WebServer::WebServer(const WebRoutes *routes, EventStream *stream, QObject *parent)
    : QObject(parent),
      routes(routes),
      stream(stream)
{
    // Bounds how many answers are worked out at the same time; further ones queue in the pool.
    workers.setMaxThreadCount(Workers);
}

WebServer::~WebServer()
{
    close();
}

void WebServer::setTls(const QByteArray &certificatePem, const QByteArray &keyPem)
{
    certificate = certificatePem;
    key = keyPem;
}

// Makes the socket, binds it and hands it to the library. An open server is closed first, so a
// failed call leaves none running.
bool WebServer::open(const QHostAddress &address, quint16 port, QString &error)
{
    close();
    if (usesTls() && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
        error = QStringLiteral("the HTTP library was built without TLS");
        return false;
    }
    // The socket is made here rather than by the library, so that a
    // failure says why and port 0 tells the port it got.
    sockaddr_storage storage {};
    socklen_t length = 0;
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (v6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        length = sizeof *in6;
    } else if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *in4;
    } else {
        // Also reached for QHostAddress::Any, which is neither plain IPv4 nor plain IPv6; AnyIPv4
        // and AnyIPv6 are accepted.
        error = QStringLiteral("not an IP address");
        return false;
    }
#ifdef Q_OS_WIN
    const MHD_socket fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd == INVALID_SOCKET) {
        error = QStringLiteral("socket: ") + socketError();
        return false;
    }
    // Windows' SO_REUSEADDR would let another program take the port away;
    // this one keeps it to this program alone.
    const BOOL on = TRUE;
    ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&on), sizeof on);
#else
    const MHD_socket fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = QStringLiteral("socket: ") + socketError();
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        // Read before the socket is closed, as closing may replace the system's last error.
        error = socketError();
        closeSocketDescriptor(qintptr(fd));
        return false;
    }
    // `length` goes in as the room available and comes back as the size used. The call overwrites
    // `storage` with the bound address: asked for port 0, it now holds the port the system chose.
    length = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length);
    boundPort = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                         : reinterpret_cast<sockaddr_in *>(&storage)->sin_port);

    // Suspending a connection, on which dispatch() rests, is allowed only with
    // MHD_ALLOW_SUSPEND_RESUME.
    uint flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    if (v6)
        flags |= MHD_USE_IPv6;
    if (usesTls())
        flags |= MHD_USE_TLS;
    // The PEM options only with TLS: a library built without it refuses
    // to start when it sees them at all.
    const MHD_OptionItem tlsOptions[] = {
        { MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char *>(certificate.constData()) },
        { MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char *>(key.constData()) },
        { MHD_OPTION_END, 0, nullptr },
    };
    const MHD_OptionItem noOptions[] = { { MHD_OPTION_END, 0, nullptr } };
    // The port argument is 0 because the library listens on the socket passed as an option.
    // admitPeer and onRequest both get this object as `cls`.
    daemon = MHD_start_daemon(flags, 0, admitPeer, this, onRequest, this,
                              MHD_OPTION_LISTEN_SOCKET, fd,
                              MHD_OPTION_ARRAY, usesTls() ? tlsOptions : noOptions,
                              MHD_OPTION_CONNECTION_LIMIT, uint(ConnectionLimit),
                              MHD_OPTION_CONNECTION_TIMEOUT, uint(IdleTimeoutSeconds),
                              MHD_OPTION_NOTIFY_COMPLETED, onCompleted, nullptr,
                              MHD_OPTION_END);
    if (!daemon) {
        error = usesTls() ? QStringLiteral("the HTTP library did not start (is Web/CertFile a PEM certificate "
                                           "and Web/KeyFile its PEM key?)")
                          : QStringLiteral("the HTTP library did not start");
        closeSocketDescriptor(qintptr(fd));
        boundPort = 0;
        return false;
    }
    return true;
}

void WebServer::close()
{
    if (!daemon)
        return;
    // The library must not stop with a suspended connection: each is
    // resumed, without an answer, and closed.
    {
        // The lock ends with this block: stopping the library completes its connections, and
        // onCompleted() takes the same mutex in forget(). Held until then, it would block both
        // threads.
        QMutexLocker locker(&mutex);
        for (WebConnection *web : qAsConst(waiting)) {
            web->stage = WebConnection::Abandoned;
            MHD_resume_connection(web->connection);
        }
        waiting.clear();
    }
    stream->closeAll();
    // A worker's answer comes for a request that is no longer waiting: dropped.
    workers.waitForDone();
    // Closes the listening socket too.
    MHD_stop_daemon(daemon);
    daemon = nullptr;
    boundPort = 0;
}

// Runs on the library's thread without a lock, which is why the list must be set before open().
bool WebServer::admits(const QHostAddress &peer) const
{
    if (allowList.admitsEveryone())
        return true;
    bool mapped = false;
    const QHostAddress v4(peer.toIPv4Address(&mapped));
    return allowList.admits(mapped ? v4 : peer);
}

// The library's thread: the connection is suspended first, so that the
// answer's resume always follows it.
void WebServer::dispatch(WebConnection *web)
{
    quint64 id;
    {
        QMutexLocker locker(&mutex);
        // Numbers go on across close() and open(), so a late answer from an earlier run never
        // matches a new request.
        id = nextId++;
        web->stage = WebConnection::Waiting;
        waiting.insert(id, web);
    }
    MHD_suspend_connection(web->connection);
    // Passes the number, not the pointer: the request may be gone when the call runs, and a number
    // no longer in `waiting` is simply not found.
    QMetaObject::invokeMethod(this, "answer", Qt::QueuedConnection, Q_ARG(quint64, id));
}

void WebServer::forget(WebConnection *web)
{
    QMutexLocker locker(&mutex);
    // Searched by pointer, since a WebConnection does not know its number. After an answer
    // resume() has already taken the entry, and the search finds nothing.
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (it.value() == web) {
            waiting.erase(it);
            return;
        }
    }
}

void WebServer::answer(quint64 id)
{
    WebConnection *web;
    {
        QMutexLocker locker(&mutex);
        // Looked up but left in place, so that close() can still find and resume the request while
        // a worker is busy with it.
        web = waiting.value(id);
    }
    // Taken by a stop meanwhile.
    if (!web)
        return;
    WebResponse response = routes->answer(web->request);
    if (response.work) {
        // Copied out because `response` is gone by the time the worker runs.
        const std::function<WebResponse()> work = response.work;
        const QList<QPair<QByteArray, QByteArray>> headers = response.headers;
        workers.start([this, id, work, headers] {
            WebResponse done = work();
            done.headers = headers + done.headers;
            // Back to the Qt thread, so that `stream` and the connection are handled there, as for
            // an answer made at once.
            QMetaObject::invokeMethod(this, [this, id, done] { resume(id, done); }, Qt::QueuedConnection);
        });
        return;
    }
    resume(id, response);
}

// Hands the finished answer to the library's thread. Taking the entry out of `waiting` makes sure
// that a request is answered once at most.
void WebServer::resume(quint64 id, const WebResponse &response)
{
    WebConnection *web;
    {
        QMutexLocker locker(&mutex);
        web = waiting.take(id);
    }
    if (!web)
        return;
    std::shared_ptr<StreamClient> client;
    // An event stream with another status, such as a refusal, goes out as an ordinary body.
    if (response.eventStream && response.status == 200) {
        MHD_socket socket = MHD_INVALID_SOCKET;
        if (const MHD_ConnectionInfo *info = MHD_get_connection_info(web->connection, MHD_CONNECTION_INFO_CONNECTION_FD))
            socket = info->connect_fd;
        ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&StreamSendBuffer),
                     sizeof StreamSendBuffer);
        client = std::make_shared<StreamClient>(web->connection, socket);
        stream->add(client);
    }
    QMutexLocker locker(&mutex);
    web->response = response;
    web->streamClient = client;
    // Response, client and stage must all be set before the resume, as the library's thread may
    // read them right after it.
    web->stage = WebConnection::Answered;
    MHD_resume_connection(web->connection);
}
