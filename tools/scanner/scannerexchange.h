#ifndef SCANNEREXCHANGE_H
#define SCANNEREXCHANGE_H

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What became of one connection of a simulated scanner.
struct ExchangeResult
{
    enum Outcome {
        Answered,  // a sound frame holding an output command came back
        Closed,    // no connection, or the server closed it without an answer
        TimedOut,  // the answer was not complete before the time-out
        Malformed, // start byte, length, CRC or output command were wrong
    };

    Outcome outcome = Closed;
    QByteArray answer;    // the bytes of the answer frame that arrived
    QStringList outputs;  // one line per output record when answered
    QString reason;       // why it was not answered
    qint64 roundTripNs = 0; // from the connect to the end of the answer or failure
    // Both ends of the connection; the ports stay 0 when none was made.
    QHostAddress localAddress;
    quint16 localPort = 0;
    QHostAddress peerAddress;
    quint16 peerPort = 0;
};

// One scanner connection with blocking socket calls: connect, write the
// request, read one answer frame, all within one time-out. Holds no socket
// between calls, so one instance serves any number of threads at once.
class ScannerExchange
{
public:
    ScannerExchange(const QHostAddress &address, quint16 port, int timeoutMs);

    ExchangeResult exchange(const QByteArray &request) const;

    int timeoutMs() const { return timeout; }

private:
    QHostAddress address;
    quint16 port;
    int timeout;
};

#endif // SCANNEREXCHANGE_H
