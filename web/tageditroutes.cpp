#include "web/tageditroutes.h"
#include "web/apiparse.h"
#include "web/webroutes.h"
#include "host/ovdhost.h"
#include "host/tagcsv.h"
#include "host/tagentrytext.h"

#include <QJsonArray>
#include <QJsonObject>

TagEditRoutes::TagEditRoutes(OvdHost *host)
    : host(host)
{
}

void TagEditRoutes::addTo(WebRoutes &routes) const
{
    routes.add("POST", QStringLiteral("/api/v1/tags/preview"), WebRoutes::member(this, &TagEditRoutes::preview));
    routes.add("GET", QStringLiteral("/api/v1/tags.csv"), WebRoutes::member(this, &TagEditRoutes::exportCsv));
    routes.add("POST", QStringLiteral("/api/v1/tags.csv"), WebRoutes::member(this, &TagEditRoutes::importCsv));
}

// The entry editor's previews: what the UID becomes, what is wrong with
// it or the action, and the lines and the frame they would give. An entry
// with that UID keeps its number in the file; a new one takes the next.
WebResponse TagEditRoutes::preview(const WebRequest &request) const
{
    TagPreviewRequest asked;
    QString error;
    if (!parseTagPreview(request.body, asked, error))
        return WebResponse::error(400, error);
    const QString uid = entryUid(asked.type, asked.typedUid);
    const TagSettings *settings = host->tagSettings();
    const int index = settings->indexOf(uid);
    const int number = index >= 0 ? index + 1 : settings->entries().size() + 1;
    return WebResponse::json(
        200, QJsonObject{{QStringLiteral("uid"), uid},
                         {QStringLiteral("uid_type"), uidTypeName(asked.type)},
                         {QStringLiteral("uid_problem"), entryUidProblem(asked.type, asked.typedUid)},
                         {QStringLiteral("action_problem"), actionProblem(asked.action)},
                         {QStringLiteral("action_text"), actionText(asked.action)},
                         {QStringLiteral("outputs"), outputsInWords(asked.action)},
                         {QStringLiteral("ini"), iniEntryLines(number, uid, asked.action)},
                         {QStringLiteral("frame"), QString::fromLatin1(answerFrame(asked.action).toHex().toUpper())},
                         {QStringLiteral("exists"), index >= 0}});
}

WebResponse TagEditRoutes::exportCsv(const WebRequest &) const
{
    WebResponse response = WebResponse::text(200, TagCsv::written(host->tagSettings()->entries()));
    response.contentType = QByteArrayLiteral("text/csv; charset=utf-8");
    response.addHeader("Content-Disposition", "attachment; filename=\"tags.csv\"");
    return response;
}

// As the window's import: the rows that can be taken are in effect at
// once and saved one by one, each as its own lines of the INI file.
WebResponse TagEditRoutes::importCsv(const WebRequest &request) const
{
    TagSettings *settings = host->tagSettings();
    const TagCsv::Import read = TagCsv::read(request.body, settings->entries());
    const bool saved = settings->addEntries(read.taken);
    QJsonObject report{{QStringLiteral("taken"), read.taken.size()},
                       {QStringLiteral("refused"), QJsonArray::fromStringList(read.refused)},
                       {QStringLiteral("notes"), QJsonArray::fromStringList(read.notes)}};
    if (!saved) {
        report.insert(QStringLiteral("error"),
                      QStringLiteral("the entries are in effect, but %1 could not be saved").arg(settings->iniPath()));
    }
    return WebResponse::json(saved ? 200 : 500, report);
}
