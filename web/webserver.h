#ifndef WEBSERVER_H
#define WEBSERVER_H

#include "server/peerallowlist.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>

struct MHD_Daemon;
class EventStream;
class WebRoutes;
struct WebConnection;
struct WebResponse;

// The HTTP server of the web interface, on libmicrohttpd: the library's own
// thread takes connections and parses requests; each whole request is
// suspended there and handed to this object's (the Qt) thread through a
// queued call, answered there by the routes, and resumed. So a handler
// reads the host as the window does, and an answer proves that the event
// loop runs. Nothing here ever waits for a web client; the event threads
// that answer scanners never meet it.
class WebServer : public QObject
{
    Q_OBJECT

public:
    // Connections beyond this are refused by the library; each costs a
    // descriptor and a few kilobytes.
    static constexpr int ConnectionLimit = 64;
    // An idle connection (keep-alive, or a stalled request) is closed after this.
    static constexpr int IdleTimeoutSeconds = 30;
    // Answers that run on a worker (WebResponse::work) at the same time;
    // more wait for a free one.
    static constexpr int Workers = 2;

    // `routes` and `stream` (not owned) outlive the server.
    WebServer(const WebRoutes *routes, EventStream *stream, QObject *parent = nullptr);
    ~WebServer() override;

    // Peers outside the list are closed before a byte is read. Set before open().
    void setAllowList(const PeerAllowList &list) { allowList = list; }

    // HTTPS with this certificate (chain) and key, PEM; set before open().
    void setTls(const QByteArray &certificatePem, const QByteArray &keyPem);
    bool usesTls() const { return !certificate.isEmpty(); }

    // Listens on `address`:`port` (0: any free port). False with the
    // system's reason in `error`.
    bool open(const QHostAddress &address, quint16 port, QString &error);
    // Ends every request and stream and stops the library's thread.
    void close();
    bool isOpen() const { return daemon != nullptr; }
    quint16 port() const { return boundPort; }

    // The library's callbacks; public for the C functions that call them.
    bool admits(const QHostAddress &peer) const;
    void dispatch(WebConnection *connection);
    void forget(WebConnection *connection);

private slots:
    void answer(quint64 id);

private:
    void resume(quint64 id, const WebResponse &response);

    const WebRoutes *const routes;
    EventStream *const stream;
    PeerAllowList allowList;
    QByteArray certificate;
    QByteArray key;
    MHD_Daemon *daemon = nullptr;
    quint16 boundPort = 0;

    // The requests handed over and not yet answered; the library's thread
    // adds, this one takes.
    QMutex mutex;
    QHash<quint64, WebConnection *> waiting;
    quint64 nextId = 1;
    // Last: joined before anything above goes.
    QThreadPool workers;
};

#endif // WEBSERVER_H
