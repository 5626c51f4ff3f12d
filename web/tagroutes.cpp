/*
 * Serves the scanner list and the tag table over HTTP, asking the host anew on each request and
 * keeping no copy here. Reads turn the table into JSON; changes go through the host's TagSettings,
 * whose result tells only whether the file was saved. A 500 from a change thus means applied but
 * not saved, so a client should not take it for a rollback.
 */
#include "web/tagroutes.h"
#include "web/apiparse.h"
#include "web/webroutes.h"
#include "host/ovdhost.h"
#include "host/tagentrytext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The slash at the end belongs to the prefix: both handlers cut exactly this many characters off
// the path to get the UID.
const QString TagPrefix = QStringLiteral("/api/v1/tags/");

QJsonObject tagJson(const TagEntry &entry)
{
    return {{QStringLiteral("uid"), entry.uid},
            {QStringLiteral("action"), entry.action},
            {QStringLiteral("action_text"), actionText(entry.action)},
            {QStringLiteral("outputs"), outputsInWords(entry.action)}};
}

} // namespace

TagRoutes::TagRoutes(OvdHost *host)
    : host(host)
{
}

void TagRoutes::addTo(WebRoutes &routes) const
{
    routes.add("GET", QStringLiteral("/api/v1/scanners"), WebRoutes::member(this, &TagRoutes::scanners));
    routes.add("GET", QStringLiteral("/api/v1/tags"), WebRoutes::member(this, &TagRoutes::tags));
    routes.addUnder("PUT", TagPrefix, WebRoutes::member(this, &TagRoutes::putTag));
    routes.addUnder("DELETE", TagPrefix, WebRoutes::member(this, &TagRoutes::deleteTag));
}

WebResponse TagRoutes::scanners(const WebRequest &) const
{
    return WebResponse::json(200, host->scanners().json());
}

WebResponse TagRoutes::tags(const WebRequest &) const
{
    QJsonArray list;
    for (const TagEntry &entry : host->tagSettings()->entries())
        list.append(tagJson(entry));
    // WebResponse::json() takes an object or finished bytes, so the array is serialised here; an
    // empty table gives [].
    return WebResponse::json(200, QJsonDocument(list).toJson(QJsonDocument::Compact));
}

WebResponse TagRoutes::putTag(const WebRequest &request) const
{
    TagEntry entry;
    QString error;
    if (!parseTagPut(request.path.mid(TagPrefix.size()), request.body, entry, error))
        return WebResponse::error(400, error);
    TagSettings *settings = host->tagSettings();
    // Asked before setEntry(), after which the UID would be found in either case and 201 could not
    // be told from 200.
    const bool added = settings->indexOf(entry.uid) < 0;
    // The change holds even when the file cannot be saved; the sink says why.
    if (!settings->setEntry(entry.uid, entry))
        return WebResponse::error(500, QStringLiteral("the entry is in effect, but %1 could not be saved")
                                           .arg(settings->iniPath()));
    return WebResponse::json(added ? 201 : 200, tagJson(entry));
}

WebResponse TagRoutes::deleteTag(const WebRequest &request) const
{
    const QString typed = request.path.mid(TagPrefix.size());
    TagSettings *settings = host->tagSettings();
    // The UID as stored, else as the editor would store what was typed.
    QString uid = typed;
    // The exact text goes first, so an entry stored in an unusual form can still be deleted. Only
    // then is the text normalised, with an unrecognised type treated as Epc.
    if (settings->indexOf(uid) < 0) {
        UidType type = guessedUidType(typed);
        uid = entryUid(type == UidType::Other ? UidType::Epc : type, typed);
    }
    if (settings->indexOf(uid) < 0)
        return WebResponse::error(404, QStringLiteral("no tag entry has that UID"));
    if (!settings->removeEntry(uid))
        return WebResponse::error(500, QStringLiteral("the entry is gone, but %1 could not be saved")
                                           .arg(settings->iniPath()));
    WebResponse response;
    response.status = 204;
    return response;
}
