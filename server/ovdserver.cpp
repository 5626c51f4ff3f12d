#include "ovdserver.h"
#include "ovdeventthread.h"
#include "socketdescriptor.h"
#include "stringqueue.h"

OvdServer::OvdServer(TagActionTable *tagTable, EventQueue *eventQueue, QObject *parent)
    : QTcpServer(parent),
      tagTable(tagTable),
      eventQueue(eventQueue)
{
}

OvdServer::~OvdServer()
{
    stopAll();
}

void OvdServer::incomingConnection(qintptr socketDescriptor)
{
    auto *thread = new OvdEventThread(socketDescriptor, tagTable, eventQueue);
    threads.append(thread);
    thread->setLogQueue(logQueue);
    thread->start(QThread::InheritPriority);

    // Out of threads or memory: a thread that never ran would stay in the list
    // for ever, neither running nor finished, with its connection open.
    if (!thread->isRunning() && !thread->isFinished()) {
        threads.removeLast();
        delete thread;
        closeSocketDescriptor(socketDescriptor);
        if (logQueue)
            logQueue->writeLog(QStringLiteral("SRV: Cannot start event thread, connection closed"));
    }
}

void OvdServer::reapFinished()
{
    int i = 0;
    while (i < threads.size()) {
        if (threads.at(i)->isFinished()) {
            delete threads.at(i);
            threads.remove(i);
        } else {
            ++i;
        }
    }
}

void OvdServer::stopAll()
{
    // One after another, in list order: each delete joins its thread.
    const int count = threads.size();
    for (int i = 0; i < count; ++i)
        delete threads.at(i);
    threads.clear();
    threads.squeeze();
}
