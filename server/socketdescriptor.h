#ifndef SOCKETDESCRIPTOR_H
#define SOCKETDESCRIPTOR_H

#include <QHostAddress>
#include <QtGlobal>

// Closes an accepted descriptor that no socket took over, so none is left open.
void closeSocketDescriptor(qintptr descriptor);

// The address of the peer of a connected descriptor, and its port into
// `port` when given; null (and port 0) when the system cannot tell (the
// peer has gone already).
QHostAddress peerAddressOf(qintptr descriptor, quint16 *port = nullptr);

// Raises the accept queue of a listening socket to the system's maximum.
// Returns false where the platform offers no way to do it.
bool raiseListenBacklog(qintptr descriptor);

// Accepts one connection waiting on a listening socket, without blocking.
// Returns its descriptor, or -1 when none was waiting or accept() failed.
qintptr acceptWaiting(qintptr listenDescriptor);

// One descriptor held back for the moment the process has none left, so that
// a waiting connection can still be accepted and closed.
class SpareDescriptor
{
public:
    SpareDescriptor();
    ~SpareDescriptor();

    bool isHeld() const { return descriptor >= 0; }
    void release();
    bool hold(); // false when no descriptor could be had

private:
    Q_DISABLE_COPY(SpareDescriptor)

    int descriptor = -1;
};

#endif // SOCKETDESCRIPTOR_H
