#ifndef LISTENOUTCOME_H
#define LISTENOUTCOME_H

#include <QHostAddress>
#include <QMutex>
#include <QString>

// What became of the listener's attempt to listen. Written by the listener
// thread, read by the window on its timer; the threads never call each other.
class ListenOutcome
{
public:
    enum State { Pending, Listening, Failed };

    State state() const;
    QString errorText() const;     // set when Failed
    QHostAddress address() const;  // set when Listening: the address bound
    quint16 port() const;          // set when Listening: the port bound, never 0

    void setListening(const QHostAddress &address, quint16 port);
    void setFailed(const QString &errorText);

private:
    mutable QMutex mutex;
    State currentState = Pending;
    QString error;
    QHostAddress boundAddress;
    quint16 boundPort = 0;
};

#endif // LISTENOUTCOME_H
