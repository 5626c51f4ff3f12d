#include "web/historyroutes.h"
#include "web/apiparse.h"
#include "web/webroutes.h"
#include "history/historydatabase.h"
#include "history/historyexport.h"
#include "history/historylocation.h"
#include "history/historyquery.h"
#include "history/historyrows.h"
#include "host/ovdhost.h"

#include <QBuffer>
#include <QThread>

namespace {

enum class Shape { Page, Csv, JsonLines };

// On a worker: the rows of `request` in `shape`, through a connection
// opened for this query alone.
WebResponse runQuery(const HistoryLocation &location, const HistoryRequest &request, Shape shape)
{
    const QString name = QStringLiteral("web-history-%1").arg(quintptr(QThread::currentThreadId()));
    HistoryDatabase db(location, name);
    QString error;
    if (db.openForReading(error) != HistoryDatabase::Opened)
        return WebResponse::error(503, QStringLiteral("the history cannot be read: %1").arg(error));
    HistoryQuery query(db, request.filter);
    const qint64 total = query.count(error);
    if (total < 0)
        return WebResponse::error(503, QStringLiteral("the history cannot be read: %1").arg(error));

    QByteArray body;
    QBuffer out(&body);
    out.open(QIODevice::WriteOnly);
    {
        HistoryRows rows;
        const HistoryOrder order = shape == Shape::Page ? HistoryOrder::newestFirst() : HistoryOrder::oldestFirst();
        if (!query.select(order, request.limit, request.offset, rows, error)
            || HistoryExport::write(rows, shape == Shape::Csv ? HistoryExport::Csv : HistoryExport::JsonLines, out,
                                    error) < 0)
            return WebResponse::error(503, QStringLiteral("the history cannot be read: %1").arg(error));
    }
    db.close();

    if (shape == Shape::Page) {
        // The JSON Lines records as they are, joined into an array.
        QByteArray page = "{\"total\":" + QByteArray::number(total) + ",\"offset\":"
            + QByteArray::number(request.offset) + ",\"limit\":" + QByteArray::number(request.limit)
            + ",\"events\":[";
        const QByteArray records = body.trimmed();
        if (!records.isEmpty())
            page += QByteArray(records).replace('\n', ',');
        page += "]}";
        return WebResponse::json(200, page);
    }
    WebResponse response = WebResponse::text(200, body);
    const QByteArray file = shape == Shape::Csv ? "history.csv" : "history.jsonl";
    response.contentType = shape == Shape::Csv ? QByteArrayLiteral("text/csv; charset=utf-8")
                                               : QByteArrayLiteral("application/x-ndjson; charset=utf-8");
    response.addHeader("Content-Disposition", "attachment; filename=\"" + file + "\"");
    response.addHeader("X-Total-Count", QByteArray::number(total));
    return response;
}

} // namespace

HistoryRoutes::HistoryRoutes(const OvdHost *host)
    : host(host)
{
}

void HistoryRoutes::addTo(WebRoutes &routes) const
{
    const auto route = [this](qint64 defaultRows, qint64 maxRows, Shape shape) {
        return [this, defaultRows, maxRows, shape](const WebRequest &request) {
            return answer(request, defaultRows, maxRows, int(shape));
        };
    };
    routes.add("GET", QStringLiteral("/api/v1/history"), route(DefaultPageRows, MaxPageRows, Shape::Page));
    routes.add("GET", QStringLiteral("/api/v1/history.csv"), route(MaxDownloadRows, MaxDownloadRows, Shape::Csv));
    routes.add("GET", QStringLiteral("/api/v1/history.jsonl"),
               route(MaxDownloadRows, MaxDownloadRows, Shape::JsonLines));
}

WebResponse HistoryRoutes::answer(const WebRequest &request, qint64 defaultRows, qint64 maxRows, int shape) const
{
    if (!host->historyWriter())
        return WebResponse::error(404, QStringLiteral("the history is off ([History] Enabled=false)"));
    HistoryRequest query;
    QString error;
    if (!parseHistoryQuery(request.query, defaultRows, maxRows, query, error))
        return WebResponse::error(400, error);
    const HistoryLocation location = HistoryLocation::fromSettings(host->settings().history, host->configDir());
    return WebResponse::later([location, query, shape] { return runQuery(location, query, Shape(shape)); });
}
