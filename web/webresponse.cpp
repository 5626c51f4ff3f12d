/*
 * Builds the kinds of answer that handlers return; the JSON, text and error forms share one
 * helper, while a stream or a deferred answer only sets the field that the server acts on.
 */
#include "web/webresponse.h"

#include <QJsonDocument>

namespace {

WebResponse withBody(int status, const QByteArray &contentType, const QByteArray &body)
{
    WebResponse response;
    response.status = status;
    response.contentType = contentType;
    response.body = body;
    return response;
}

} // namespace

WebResponse WebResponse::json(int status, const QByteArray &utf8)
{
    return withBody(status, QByteArrayLiteral("application/json; charset=utf-8"), utf8);
}

WebResponse WebResponse::json(int status, const QJsonObject &object)
{
    return json(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

WebResponse WebResponse::text(int status, const QByteArray &utf8)
{
    return withBody(status, QByteArrayLiteral("text/plain; charset=utf-8"), utf8);
}

WebResponse WebResponse::error(int status, const QString &why)
{
    // Going through QJsonObject escapes quotes and line breaks in `why`, so any message text gives
    // valid JSON.
    return json(status, QJsonObject{{QStringLiteral("error"), why}});
}

WebResponse WebResponse::stream()
{
    WebResponse response;
    response.contentType = QByteArrayLiteral("text/event-stream; charset=utf-8");
    response.eventStream = true;
    return response;
}

WebResponse WebResponse::later(const std::function<WebResponse()> &work)
{
    WebResponse response;
    // Only stored here, not run. Whatever `work` captures must stay valid until the server has
    // called it.
    response.work = work;
    return response;
}
