#ifndef WEBRESPONSE_H
#define WEBRESPONSE_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// One HTTP answer: a status, a body with its type, and headers beyond those.
// An event stream is an answer without a body that the server keeps open.
struct WebResponse
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool eventStream = false;
    // An answer that takes long (a database query): the server runs this on
    // a worker thread of its own and sends what it returns, with the headers
    // above added. It must not touch what belongs to the Qt thread.
    std::function<WebResponse()> work;

    static WebResponse json(int status, const QByteArray &utf8);
    static WebResponse json(int status, const QJsonObject &object);
    static WebResponse text(int status, const QByteArray &utf8);
    // {"error": "<why>"} with the status.
    static WebResponse error(int status, const QString &why);
    static WebResponse stream();
    static WebResponse later(const std::function<WebResponse()> &work);

    void addHeader(const QByteArray &name, const QByteArray &value) { headers.append({name, value}); }
};

#endif // WEBRESPONSE_H
