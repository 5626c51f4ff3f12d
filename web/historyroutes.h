#ifndef HISTORYROUTES_H
#define HISTORYROUTES_H

#include "web/webrequest.h"
#include "web/webresponse.h"

class OvdHost;
class WebRoutes;

// The API's history: GET /api/v1/history (one page of events and the
// total), /api/v1/history.csv and /api/v1/history.jsonl (downloads), with
// the filter of the window's view and the history tool. Each query runs on
// a worker of the web server with a connection of its own, so the Qt
// thread never waits for the database.
class HistoryRoutes
{
public:
    static constexpr qint64 DefaultPageRows = 100;
    static constexpr qint64 MaxPageRows = 1000;
    // A download is built in memory: at most this many rows (some tens of
    // megabytes), more through offset.
    static constexpr qint64 MaxDownloadRows = 100000;

    // `host` (not owned) outlives the routes.
    explicit HistoryRoutes(const OvdHost *host);

    void addTo(WebRoutes &routes) const;

private:
    // `shape`: a page, or a download as CSV or JSON Lines.
    WebResponse answer(const WebRequest &request, qint64 defaultRows, qint64 maxRows, int shape) const;

    const OvdHost *const host;
};

#endif // HISTORYROUTES_H
