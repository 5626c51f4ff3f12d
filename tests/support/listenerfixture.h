#ifndef LISTENERFIXTURE_H
#define LISTENERFIXTURE_H

#include "stores/eventqueue.h"
#include "server/peerallowlist.h"
#include "stores/stringqueue.h"
#include "stores/tagactiontable.h"

#include <QStringList>

class OvdListenThread;

// The stores and a listener started the way the window starts them, on a
// loopback port that was free. The listener is deleted by stop() or by the
// fixture's destructor.
class ListenerFixture
{
public:
    explicit ListenerFixture(bool logging = true);
    ~ListenerFixture();

    // Starts a listener on a port the system picks and waits until it listens.
    bool start();
    void stop();

    quint16 port() const { return listenPort; }
    OvdListenThread *listener() const { return thread; }

    // The messages of all log lines so far (the text after " :: "), in order.
    QStringList logMessages();
    // Every event queued so far, in order, as its five fields.
    QList<QStringList> eventFields();
    // The same, each joined with '_' (see eventLine()).
    QStringList eventLines();
    // Every event queued so far, in order, with all its fields.
    QList<ScannerEvent> takenEvents();

    TagActionTable tags;
    EventQueue events;
    StringQueue log;
    PeerAllowList allowList; // set before start()
    int idleLimitMs = -1;    // set before start(); -1 keeps the server's own

private:
    Q_DISABLE_COPY(ListenerFixture)

    const bool logging;
    OvdListenThread *thread = nullptr;
    quint16 listenPort = 0;
    QStringList messages;
    QList<ScannerEvent> taken;
};

#endif // LISTENERFIXTURE_H
