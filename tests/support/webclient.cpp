/*
 * Sends one HTTP/1.1 request over a blocking loopback socket and cuts the raw reply into status,
 * headers and body. The request asks the server to close the connection, and that close is what
 * ends the reading. Without a connection or a complete header block, the answer keeps status 0.
 */
#include "support/webclient.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>

HttpAnswer httpRequest(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body,
                       const QByteArray &host, const QByteArray &extra, const QByteArray &contentType)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    HttpAnswer answer;
    if (!socket.waitForConnected(10000))
        return answer;
    // A null host selects the default, while an empty one that is not null is sent as an empty
    // Host header.
    const QByteArray hostHeader = host.isNull() ? "127.0.0.1:" + QByteArray::number(port) : host;
    QByteArray head = method + ' ' + path + " HTTP/1.1\r\nHost: " + hostHeader + "\r\nConnection: close\r\n" + extra;
    if (!body.isNull())
        head += "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    socket.write(head + "\r\n" + body);
    QByteArray bytes;
    QDeadlineTimer deadline(15000);
    // Waits in slices of 100 ms until the server disconnects or 15 s have passed; the read after
    // the loop fetches what arrived with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        bytes += socket.readAll();
    }
    bytes += socket.readAll();
    const int end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    // Splitting at LF leaves a CR on the lines, which trimmed() removes. "HTTP/1.1 200 OK" gives
    // status 200, and of repeated headers the last one stays.
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    answer.status = lines.first().split(' ').value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        answer.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    answer.body = bytes.mid(end + 4);
    return answer;
}

HttpAnswer httpGet(quint16 port, const QByteArray &path, const QByteArray &host)
{
    return httpRequest(port, "GET", path, QByteArray(), host);
}
