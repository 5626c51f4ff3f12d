/*
 * Plays a scanner over a QTcpSocket and times the server's answer and close. connectTo() and
 * send() restart the clock; poll() collects bytes and sets each time once, when it notices the
 * event.
 */
#include "support/scannerclient.h"

#include <QHostAddress>

bool ScannerClient::connectTo(quint16 port)
{
    clock.start();
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(10000);
}

bool ScannerClient::send(const QByteArray &bytes)
{
    clock.start();
    if (socket.write(bytes) != bytes.size())
        return false;
    return socket.waitForBytesWritten(10000);
}

void ScannerClient::poll(int waitMs)
{
    // Waiting is skipped when bytes are already buffered.
    if (closedAt < 0 && socket.bytesAvailable() == 0
        && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(waitMs);
    }
    // Reading comes before the state check, so bytes that arrived along with the close are kept.
    const QByteArray chunk = socket.readAll();
    if (!chunk.isEmpty() && firstByteAt < 0)
        firstByteAt = clock.elapsed();
    bytes += chunk;
    if (closedAt < 0 && socket.state() != QAbstractSocket::ConnectedState)
        closedAt = clock.elapsed();
}

bool ScannerClient::waitUntilClosed(int limitMs)
{
    QElapsedTimer limit;
    limit.start();
    while (!closedByServer() && limit.elapsed() < limitMs)
        poll(50);
    return closedByServer();
}
