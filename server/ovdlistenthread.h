#ifndef OVDLISTENTHREAD_H
#define OVDLISTENTHREAD_H

#include "server/listenoutcome.h"

#include <QHostAddress>
#include <QThread>

#include <atomic>

class EventQueue;
class OvdServer;
class StringQueue;
class TagActionTable;

// Runs the accept loop in a thread of its own. Owns its OvdServer; the owner
// deletes the listener to stop it, which also stops every event thread.
class OvdListenThread : public QThread
{
    Q_OBJECT

public:
    OvdListenThread(const QString &address, quint16 port, TagActionTable *tagTable,
                    EventQueue *eventQueue, QObject *parent = nullptr);
    ~OvdListenThread() override;

    // Null means logging is off. Set, together with the server's, before start().
    void setLogQueue(StringQueue *queue) { logQueue = queue; }
    OvdServer *server() const { return tcpServer; }

    const ListenOutcome &outcome() const { return listenOutcome; }

protected:
    void run() override;

private:
    bool resolveAddress(QString &errorText);

    std::atomic<bool> stopRequested{false};
    const QString addressText;       // as the user wrote it
    QHostAddress listenAddress;      // null until the text is parsed or resolved
    const quint16 port;
    StringQueue *logQueue = nullptr; // not owned
    OvdServer *tcpServer;            // owned, deleted explicitly
    ListenOutcome listenOutcome;
};

#endif // OVDLISTENTHREAD_H
