#ifndef HARNESSTHREAD_H
#define HARNESSTHREAD_H

#include "server/ovdeventthread.h"

#include <atomic>
#include <functional>

// An event thread that runs one test step instead of a whole connection. Its
// run() adopts the descriptor into its own socket, runs the step, then lets
// written bytes leave and closes the connection, as the real run() does.
//
// The step must keep its results outside the thread object: a test may
// delete a thread whose step is still waiting, and the destructor of
// OvdEventThread then stops and joins it after this class is gone.
class HarnessThread : public OvdEventThread
{
public:
    using Step = std::function<void(HarnessThread &)>;

    HarnessThread(qintptr socketDescriptor, StringQueue *logQueue, Step work,
                  TagActionTable *tagTable = nullptr);

    // True once the socket is adopted and the step is about to run.
    bool stepStarted() const { return started.load(); }

    using OvdEventThread::decodeEvent;
    using OvdEventThread::receiveFrame;
    using OvdEventThread::resolveAction;
    using OvdEventThread::sendFrame;
    using OvdEventThread::sendOutputs;

protected:
    void run() override;

private:
    const Step step;
    std::atomic<bool> started{false};
};

#endif // HARNESSTHREAD_H
