#ifndef FAKEANSWERSERVER_H
#define FAKEANSWERSERVER_H

#include <QByteArray>
#include <QSemaphore>
#include <QThread>

#include <atomic>

// A server that misbehaves on purpose, on a free loopback port, in a thread
// of its own so that the test's thread can block on the simulator.
class FakeAnswerServer : public QThread
{
    Q_OBJECT

public:
    enum Behaviour {
        CloseAtOnce, // accept and close without reading
        StaySilent,  // accept and keep the connection open, saying nothing
        Answer,      // read the request, write `answer`, close
        AnswerAndHold, // read the request, write `answer`, keep the connection open
    };

    explicit FakeAnswerServer(Behaviour behaviour, const QByteArray &answer = QByteArray());
    ~FakeAnswerServer() override;

    // Starts the thread and returns the port it listens on; 0 if it cannot.
    quint16 listen();
    int accepted() const { return acceptedCount.load(); }

protected:
    void run() override;

private:
    const Behaviour behaviour;
    const QByteArray answer;
    std::atomic<bool> stopRequested{false};
    std::atomic<int> port{0};
    std::atomic<int> acceptedCount{0};
    QSemaphore ready;
};

#endif // FAKEANSWERSERVER_H
