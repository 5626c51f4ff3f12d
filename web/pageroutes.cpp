#include "web/pageroutes.h"
#include "web/webroutes.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>

namespace {

const QString PagesFolder = QStringLiteral(":/web/pages");

// The pages' own files only: no inline script or style, no other site, no frame.
const QByteArray SecurityPolicy = QByteArrayLiteral(
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'");

} // namespace

// A resource in a static library is linked in only when it is named.
static void initPagesResource()
{
    Q_INIT_RESOURCE(pages);
}

PageRoutes::PageRoutes()
{
    initPagesResource();
    QDirIterator files(PagesFolder, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly) || file.fileName().endsWith(QLatin1String(".qrc")))
            continue;
        const QString name = files.fileName();
        Page page;
        page.body = file.readAll();
        page.contentType = contentTypeOf(name);
        page.etag = '"' + QCryptographicHash::hash(page.body, QCryptographicHash::Sha256).toHex().left(20) + '"';
        pages.insert(name == QLatin1String("index.html") ? QStringLiteral("/") : QLatin1Char('/') + name, page);
    }
}

QByteArray PageRoutes::contentTypeOf(const QString &fileName)
{
    static const struct
    {
        const char *suffix;
        const char *type;
    } types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto &entry : types) {
        if (fileName.endsWith(QLatin1String(entry.suffix)))
            return entry.type;
    }
    return QByteArrayLiteral("application/octet-stream");
}

void PageRoutes::addTo(WebRoutes &routes) const
{
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        const QString path = it.key();
        routes.addPage(path, [this, path](const WebRequest &request) { return answer(request, pages[path]); });
    }
}

WebResponse PageRoutes::answer(const WebRequest &request, const Page &page) const
{
    WebResponse response;
    if (request.header("if-none-match") == page.etag) {
        response.status = 304;
    } else {
        response.contentType = page.contentType;
        response.body = page.body;
    }
    response.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    response.addHeader(QByteArrayLiteral("ETag"), page.etag);
    response.addHeader(QByteArrayLiteral("Content-Security-Policy"), SecurityPolicy);
    response.addHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    response.addHeader(QByteArrayLiteral("X-Frame-Options"), QByteArrayLiteral("DENY"));
    response.addHeader(QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer"));
    return response;
}
