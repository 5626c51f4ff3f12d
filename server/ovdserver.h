#ifndef OVDSERVER_H
#define OVDSERVER_H

#include <QTcpServer>
#include <QVector>

class EventQueue;
class OvdEventThread;
class StringQueue;
class TagActionTable;

// Turns every accepted connection into an OvdEventThread and owns those
// threads until they are reaped. Driven only from the listener thread, with
// blocking calls; no signal of it is used.
class OvdServer : public QTcpServer
{
    Q_OBJECT

public:
    OvdServer(TagActionTable *tagTable, EventQueue *eventQueue, QObject *parent = nullptr);
    ~OvdServer() override;

    // Null means logging is off. Set before the listener starts.
    void setLogQueue(StringQueue *queue) { logQueue = queue; }

    void reapFinished();
    void stopAll();

    int threadCount() const { return threads.size(); }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

    // Tests put threads of their own into the list through this.
    void adoptThread(OvdEventThread *thread) { threads.append(thread); }

private:
    TagActionTable *const tagTable; // not owned
    EventQueue *const eventQueue;   // not owned
    StringQueue *logQueue = nullptr; // not owned
    QVector<OvdEventThread *> threads; // owned, in order of acceptance
};

#endif // OVDSERVER_H
