/*
 * Ties the web server to a running host: it registers the routes, opens the port and passes the
 * host's events and messages on to the web side. Events arrive in batches by signal and go to the
 * recent-event ring, the activity series and, while someone listens, the stream; the routes answer
 * from the same objects. The signals are connected at construction, so these fill even before
 * start() or after it failed. Settings are checked in start() before the port opens, and a failure
 * there is logged and returned as false.
 */
#include "web/webinterface.h"
#include "web/webrecord.h"
#include "host/ovdhost.h"
#include "server/peerallowlist.h"
#include "stores/scannerevent.h"

#include <QFile>

namespace {

// A URL needs brackets around an IPv6 address to keep its colons apart from the port's: ::1
// becomes [::1].
QString urlHost(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]").arg(address.toString())
                                                                : address.toString();
}

// The file's contents, or empty with the reason in `error`.
QByteArray readPem(const QString &key, const QString &path, QString &error)
{
    QFile file(path);
    QByteArray contents;
    // Reads at most 1 MiB, so a wrong path to a huge file does not fill the memory.
    if (file.open(QIODevice::ReadOnly))
        contents = file.read(1024 * 1024);
    // A file that opens but holds nothing leaves no file error, so the reason is given as "empty"
    // instead.
    if (contents.isEmpty())
        error = QStringLiteral("cannot read %1 %2 (%3)")
                    .arg(key, path, file.error() == QFile::NoError ? QStringLiteral("empty") : file.errorString());
    return contents;
}

} // namespace

// The routes and the server are handed pointers to the ring, stream, series and route table. The
// header declares those first, so they are built earlier and destroyed later than what points to
// them; keep that order.
WebInterface::WebInterface(OvdHost *host, const WebSettings &settings, QObject *parent)
    : QObject(parent),
      host(host),
      settings(settings),
      auth(settings),
      api(host, &ring, &stream, &messages),
      tags(host),
      history(host),
      tagEdits(host),
      activityRoutes(&activity),
      server(&routes, &stream)
{
    api.addTo(routes);
    auth.addTo(routes);
    tags.addTo(routes);
    history.addTo(routes);
    tagEdits.addTo(routes);
    activityRoutes.addTo(routes);
    pages.addTo(routes);
    connect(host, &OvdHost::eventsHandled, this, &WebInterface::takeEvents);
    // Queued from another thread's post: the ring is touched on this thread only.
    connect(host->sink(), &MessageSink::message, this,
            [this](MessageSink::Level level, const QString &text) { messages.append(level, text); });
}

WebInterface::~WebInterface()
{
    stop();
}

bool WebInterface::start()
{
    MessageSink *sink = host->sink();
    const QString where = QStringLiteral("%1:%2").arg(settings.address).arg(settings.port);
    QHostAddress address;
    // QHostAddress parses numeric addresses and looks up no names, so "localhost" is translated
    // here; another host name ends as a null address below.
    if (settings.address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        address = QHostAddress(QHostAddress::LocalHost);
    else
        address = QHostAddress(settings.address);
    if (address.isNull()) {
        sink->error(QStringLiteral("Cannot open the web interface on %1: not an IP address; scanners are served all the same")
                        .arg(where));
        return false;
    }
    // Checked before anything is opened, so that without credentials the port is never reachable
    // from other machines.
    if (!address.isLoopback() && !settings.hasCredentials()) {
        sink->error(QStringLiteral("Web interface not opened on %1: without Web/PasswordHash or Web/Tokens it "
                                   "serves loopback only (Web/Address=127.0.0.1); scanners are served all the same")
                        .arg(where));
        return false;
    }

    const PeerAllowList allowList(settings.allowFrom);
    // A faulty entry is only a warning: the start goes on with the list as parsed.
    for (const QString &problem : allowList.problems())
        sink->warning(QStringLiteral("%1: %2").arg(WebSettings::allowFromKey(), problem));
    server.setAllowList(allowList);
    for (const QString &problem : auth.problems())
        sink->warning(problem);

    QString error;
    if (!settings.certFile.isEmpty() || !settings.keyFile.isEmpty()) {
        const QByteArray certificate = settings.certFile.isEmpty()
            ? QByteArray() : readPem(QStringLiteral("Web/CertFile"), settings.certFile, error);
        // The key is not read once the certificate has failed, so the first reason is the one
        // reported.
        const QByteArray key = settings.keyFile.isEmpty() || !error.isEmpty()
            ? QByteArray() : readPem(QStringLiteral("Web/KeyFile"), settings.keyFile, error);
        // Reached with no read error but one part empty, this means that only one of the two
        // settings was given.
        if (error.isEmpty() && (certificate.isEmpty() || key.isEmpty()))
            error = QStringLiteral("Web/CertFile and Web/KeyFile go together");
        if (!error.isEmpty()) {
            sink->error(QStringLiteral("Cannot open the web interface on %1: %2; scanners are served all the same")
                            .arg(where, error));
            return false;
        }
        server.setTls(certificate, key);
    }
    if (!server.open(address, settings.port, error)) {
        sink->error(QStringLiteral("Cannot open the web interface on %1: %2; scanners are served all the same")
                        .arg(where, error));
        return false;
    }
    // Host check and URL use the port the server reports, not the one in the settings, so both
    // come after open().
    routes.setHostCheck(HostCheck(address, server.port()));
    openUrl = QStringLiteral("%1://%2:%3/")
                  .arg(server.usesTls() ? QStringLiteral("https") : QStringLiteral("http"), urlHost(address))
                  .arg(server.port());
    sink->info(QStringLiteral("Web interface on %1").arg(openUrl));
    return true;
}

// Also run by the destructor, so the server is closed while the routes and the stream it uses
// still exist.
void WebInterface::stop()
{
    server.close();
    openUrl.clear();
}

void WebInterface::takeEvents(const QVector<ScannerEvent> &events)
{
    // A record is written only for the clients of the stream, when there are any.
    const bool streamed = stream.clientCount() > 0;
    for (const ScannerEvent &event : events) {
        ring.append(event);
        activity.add(event);
        if (streamed)
            stream.publish(webRecord(format, event));
    }
    // Once per batch, after all its records are published, not once per event.
    stream.flush();
}
