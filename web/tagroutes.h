#ifndef TAGROUTES_H
#define TAGROUTES_H

#include "web/webrequest.h"
#include "web/webresponse.h"

class OvdHost;
class WebRoutes;

// The API's scanners and tag entries: GET /api/v1/scanners, GET
// /api/v1/tags, and PUT and DELETE /api/v1/tags/{uid}, which change the
// entries in effect as the tag editor does (TagSettings: the table at once,
// then the entry's own lines of the INI file). On the Qt thread.
class TagRoutes
{
public:
    // `host` (not owned) outlives the routes.
    explicit TagRoutes(OvdHost *host);

    void addTo(WebRoutes &routes) const;

private:
    WebResponse scanners(const WebRequest &request) const;
    WebResponse tags(const WebRequest &request) const;
    WebResponse putTag(const WebRequest &request) const;
    WebResponse deleteTag(const WebRequest &request) const;

    OvdHost *const host;
};

#endif // TAGROUTES_H
