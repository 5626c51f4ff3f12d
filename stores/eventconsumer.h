#ifndef EVENTCONSUMER_H
#define EVENTCONSUMER_H

struct ScannerEvent;

// Something that takes each event from the thread that answers it, such as
// the history or a broker. Both calls come on that thread and must never
// block longer than a queue's lock: the scanner waits for its answer.
class EventConsumer
{
public:
    virtual ~EventConsumer() = default;

    // The answer is decided and about to go out after the protocol's pause;
    // `event.answerSent` is not known yet.
    virtual void answerDecided(const ScannerEvent &event) = 0;
    // The answer went out or failed: `event.answerSent` says which.
    virtual void answerDone(const ScannerEvent &event) = 0;
};

#endif // EVENTCONSUMER_H
