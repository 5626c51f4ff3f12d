#ifndef PAGEROUTES_H
#define PAGEROUTES_H

#include "web/webrequest.h"
#include "web/webresponse.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class WebRoutes;

// The pages of the web interface: one page application compiled into the
// program (web/pages/pages.qrc), "/" for its index.html and "/<name>" for
// each other file. The routes are the files the resource folder holds,
// matched as whole paths, so no path reaches anything outside it. Every
// page is sent with a strict Content-Security-Policy (no inline script,
// nothing from another site) and an ETag, so that a browser asks again
// each time (no-cache) but loads only what changed.
class PageRoutes
{
public:
    PageRoutes();

    void addTo(WebRoutes &routes) const;
    // The paths served: "/", "/app.js", ...
    QStringList paths() const { return pages.keys(); }

    static QByteArray contentTypeOf(const QString &fileName);

private:
    struct Page
    {
        QByteArray body;
        QByteArray contentType;
        QByteArray etag;
    };

    WebResponse answer(const WebRequest &request, const Page &page) const;

    QHash<QString, Page> pages; // by path
};

#endif // PAGEROUTES_H
