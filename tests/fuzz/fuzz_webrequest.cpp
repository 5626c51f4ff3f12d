// The web interface's own parsing of a request: the Host and Origin checks,
// the query's limit and the pages' paths, through the route table. Input:
// lines of method, path, Host, Origin and the limit's text.
#include "fuzzcheck.h"
#include "web/pageroutes.h"
#include "web/querylimit.h"
#include "web/webroutes.h"

#include <QByteArrayList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayList parts = QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\n');
    WebRequest request;
    request.method = parts.value(0);
    request.path = QString::fromUtf8(parts.value(1));
    request.headers.insert("host", parts.value(2));
    request.headers.insert("origin", parts.value(3));
    request.query.append({QStringLiteral("limit"), QString::fromUtf8(parts.value(4))});
    request.peer = QHostAddress(QHostAddress::LocalHost);

    WebRoutes routes;
    routes.setHostCheck(HostCheck(QHostAddress(QHostAddress::LocalHost), 20080));
    routes.add("GET", QStringLiteral("/api/v1/events"), [](const WebRequest &r) {
        int limit = 0;
        const bool ok = queryLimit(r.queryValue(QStringLiteral("limit")), 50, 1000, limit);
        FUZZ_CHECK(!ok || (limit >= 1 && limit <= 1000));
        return WebResponse::text(ok ? 200 : 400, QByteArray());
    });
    static const PageRoutes pages;
    pages.addTo(routes);
    const WebResponse response = routes.answer(request);
    // A page is served only for a path the resource folder holds.
    if (response.status == 200 && request.path != QLatin1String("/api/v1/events"))
        FUZZ_CHECK(pages.paths().contains(request.path));
    // Only a Host of this interface gets past the first check.
    const QByteArray host = parts.value(2).toLower();
    if (response.status != 421)
        FUZZ_CHECK(host == "127.0.0.1:20080" || host == "localhost:20080" || host == "[::1]:20080");
    return 0;
}
