#ifndef EVENTCONSUMER_H
#define EVENTCONSUMER_H

struct ScannerEvent;

// Something that takes each event from the thread that answers it, such as
// the history or a broker. Every call comes on a server thread and must
// never block longer than a queue's lock: a scanner waits for its answer.
class EventConsumer
{
public:
    virtual ~EventConsumer() = default;

    // The answer is decided and about to go out after the protocol's pause;
    // `event.answerSent` is not known yet.
    virtual void answerDecided(const ScannerEvent &event) = 0;
    // The answer went out or failed: `event.answerSent` says which.
    virtual void answerDone(const ScannerEvent &event) = 0;
    // An exchange that failed (event.result says how), or a summary of a
    // flood of them: once, with no answer to come. It comes from an event
    // thread or from the listener, whose next accept waits for it. A
    // consumer that takes events only once they are done need not tell the
    // two calls apart.
    virtual void exchangeFailed(const ScannerEvent &event) { answerDone(event); }
};

#endif // EVENTCONSUMER_H
