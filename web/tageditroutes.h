#ifndef TAGEDITROUTES_H
#define TAGEDITROUTES_H

#include "web/webrequest.h"
#include "web/webresponse.h"

class OvdHost;
class WebRoutes;

// What the entry editor and the tag list's files need beyond TagRoutes:
// POST /api/v1/tags/preview (an entry as the editor would show it, with
// nothing changed), and GET and POST /api/v1/tags.csv (the list's export,
// and its import applied at once as the window's import does). On the Qt
// thread.
class TagEditRoutes
{
public:
    // `host` (not owned) outlives the routes.
    explicit TagEditRoutes(OvdHost *host);

    void addTo(WebRoutes &routes) const;

private:
    WebResponse preview(const WebRequest &request) const;
    WebResponse exportCsv(const WebRequest &request) const;
    WebResponse importCsv(const WebRequest &request) const;

    OvdHost *const host;
};

#endif // TAGEDITROUTES_H
