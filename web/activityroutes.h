#ifndef ACTIVITYROUTES_H
#define ACTIVITYROUTES_H

#include "web/webrequest.h"
#include "web/webresponse.h"

class ActivitySeries;
class WebRoutes;

// GET /api/v1/activity: the last hour, minute by minute, for the plot.
class ActivityRoutes
{
public:
    // `series` (not owned) outlives the routes.
    explicit ActivityRoutes(const ActivitySeries *series);

    void addTo(WebRoutes &routes) const;

private:
    WebResponse activity(const WebRequest &request) const;

    const ActivitySeries *const series;
};

#endif // ACTIVITYROUTES_H
