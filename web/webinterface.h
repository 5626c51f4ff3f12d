#ifndef WEBINTERFACE_H
#define WEBINTERFACE_H

#include "protocol/eventformat.h"
#include "web/activityroutes.h"
#include "web/activityseries.h"
#include "web/apiroutes.h"
#include "web/eventring.h"
#include "web/eventstream.h"
#include "web/historyroutes.h"
#include "web/messagering.h"
#include "web/pageroutes.h"
#include "web/tageditroutes.h"
#include "web/tagroutes.h"
#include "web/webauth.h"
#include "web/webroutes.h"
#include "web/webserver.h"
#include "web/websettings.h"

#include <QObject>
#include <QVector>

class OvdHost;
struct ScannerEvent;

// The web face of a running host: the HTTP server with its routes, the
// ring of recent events and the event stream, fed from the host's signals.
// A face of the program (the service, the window) creates one after the host started,
// and deletes it before the host stops. Whatever becomes of the web port,
// the scanners are served: each outcome is one line through the host's sink.
class WebInterface : public QObject
{
    Q_OBJECT

public:
    // `host` (not owned) outlives the interface.
    WebInterface(OvdHost *host, const WebSettings &settings, QObject *parent = nullptr);
    ~WebInterface() override;

    // Opens the web port as the settings say, unless the address is not
    // loopback while no sign-in is configured. True when it is open; the
    // line "Web interface on http://<address>:<port>/" (https with
    // Web/CertFile and Web/KeyFile) says where.
    bool start();
    void stop();
    quint16 port() const { return server.port(); }
    // "http://127.0.0.1:20080/" once start() opened the port; else empty.
    QString url() const { return openUrl; }

private:
    void takeEvents(const QVector<ScannerEvent> &events);

    OvdHost *const host;
    const WebSettings settings;
    const EventFormat format;
    EventRing ring;
    EventStream stream;
    ActivitySeries activity;
    MessageRing messages;
    WebRoutes routes;
    WebAuth auth;
    const ApiRoutes api;
    const TagRoutes tags;
    const HistoryRoutes history;
    const TagEditRoutes tagEdits;
    const ActivityRoutes activityRoutes;
    const PageRoutes pages;
    WebServer server;
    QString openUrl;
};

#endif // WEBINTERFACE_H
