#ifndef TESTEVENTTHREAD_H
#define TESTEVENTTHREAD_H

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QThread>

#include <atomic>

// One scanner exchange in a thread of its own, with blocking calls as a
// scanner makes them: connect, write the notification frame, read one
// answer frame, each within a finite time. The socket lives only in run().
// Read the results after finished(); the owner joins the thread.
class TestEventThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int ConnectTimeoutMs = 3000;

    TestEventThread(const QHostAddress &address, quint16 port, const QByteArray &frame,
                    QObject *parent = nullptr);
    // Asks run() to stop at its next wait and joins it.
    ~TestEventThread() override;

    // The whole answer frame; empty when none came.
    QByteArray answer() const { return answerFrame; }
    // Why no answer came, in words; empty when one did.
    QString failure() const { return failureText; }

protected:
    void run() override;

private:
    std::atomic<bool> stopRequested{false};
    const QHostAddress address;
    const quint16 port;
    const QByteArray frame;
    QByteArray answerFrame;
    QString failureText;
};

#endif // TESTEVENTTHREAD_H
