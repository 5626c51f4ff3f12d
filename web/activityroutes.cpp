/*
 * Answers GET /api/v1/activity with the series' JSON for the current UTC time, read afresh on each
 * request; the registered lambda captures `this`, so this object must outlive its use.
 */
#include "web/activityroutes.h"
#include "web/activityseries.h"
#include "web/webroutes.h"

#include <QDateTime>

ActivityRoutes::ActivityRoutes(const ActivitySeries *series)
    : series(series)
{
}

void ActivityRoutes::addTo(WebRoutes &routes) const
{
    routes.add("GET", QStringLiteral("/api/v1/activity"),
               [this](const WebRequest &request) { return activity(request); });
}

WebResponse ActivityRoutes::activity(const WebRequest &) const
{
    return WebResponse::json(200, series->json(QDateTime::currentDateTimeUtc()));
}
