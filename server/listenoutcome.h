#ifndef LISTENOUTCOME_H
#define LISTENOUTCOME_H

#include <QMutex>
#include <QString>

// What became of the listener's attempt to listen. Written by the listener
// thread, read by the window on its timer; the threads never call each other.
class ListenOutcome
{
public:
    enum State { Pending, Listening, Failed };

    State state() const;
    QString errorText() const; // set when Failed

    void setListening();
    void setFailed(const QString &errorText);

private:
    mutable QMutex mutex;
    State currentState = Pending;
    QString error;
};

#endif // LISTENOUTCOME_H
