#include "harnessthread.h"
#include "server/connectionsocket.h"

HarnessThread::HarnessThread(qintptr socketDescriptor, StringQueue *logQueue, Step work,
                             TagActionTable *tagTable)
    : OvdEventThread(socketDescriptor, tagTable, nullptr),
      step(std::move(work))
{
    setLogQueue(logQueue);
}

void HarnessThread::run()
{
    const Step work = step;
    ConnectionSocket connection(socketDescriptor);
    socket = &connection;
    started.store(true);

    work(*this);

    // From here on only locals: the object may be inside its destructor.
    connection.close();
}
