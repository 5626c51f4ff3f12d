#ifndef WEBRESPONSE_H
#define WEBRESPONSE_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// One HTTP answer: a status, a body with its type, and headers beyond those.
// An event stream is an answer without a body that the server keeps open.
struct WebResponse
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool eventStream = false;

    static WebResponse json(int status, const QByteArray &utf8);
    static WebResponse json(int status, const QJsonObject &object);
    static WebResponse text(int status, const QByteArray &utf8);
    // {"error": "<why>"} with the status.
    static WebResponse error(int status, const QString &why);
    static WebResponse stream();

    void addHeader(const QByteArray &name, const QByteArray &value) { headers.append({name, value}); }
};

#endif // WEBRESPONSE_H
