#ifndef WEBCLIENT_H
#define WEBCLIENT_H

#include <QByteArray>
#include <QHash>

// One HTTP/1.1 exchange with the web interface over loopback, as plain
// bytes, so that a test sees the headers exactly as they were sent.
struct HttpAnswer
{
    int status = 0; // 0: no answer
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// One request on its own connection, read until the server closes it.
// `host` replaces the Host header's "127.0.0.1:<port>"; `extra` holds
// header lines, each with its CRLF. A body that is not null goes with
// `contentType`.
HttpAnswer httpRequest(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body,
                       const QByteArray &host = QByteArray(), const QByteArray &extra = QByteArray(),
                       const QByteArray &contentType = QByteArrayLiteral("application/json"));
HttpAnswer httpGet(quint16 port, const QByteArray &path, const QByteArray &host = QByteArray());

#endif // WEBCLIENT_H
