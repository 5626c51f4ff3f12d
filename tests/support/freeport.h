#ifndef FREEPORT_H
#define FREEPORT_H

#include <QHostAddress>
#include <QTcpServer>

// A loopback port that was free a moment ago; 0 when none could be had.
// Another process may take it before it is used.
inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

#endif // FREEPORT_H
