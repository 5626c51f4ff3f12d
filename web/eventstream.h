#ifndef EVENTSTREAM_H
#define EVENTSTREAM_H

#include <QBasicTimer>
#include <QObject>
#include <QVector>

#include <memory>

class StreamClient;

// The clients of the event stream (Server-Sent Events): each event goes to
// every client as one "data:" line with its JSON record. A client that
// cannot take it (StreamClient::BufferLimit) is dropped and counted; none is
// ever waited for. A comment line every KeepAliveMs keeps proxies from
// closing a quiet stream and finds the clients that left.
class EventStream : public QObject
{
    Q_OBJECT

public:
    static constexpr int KeepAliveMs = 15000;

    explicit EventStream(QObject *parent = nullptr);
    ~EventStream() override;

    // Events go out in pieces of about this size: each client takes a
    // drain's events in a few pushes and sends, not one per event.
    static constexpr int PieceBytes = 16 * 1024;

    void add(const std::shared_ptr<StreamClient> &client);
    // `record`: one line of JSON, no line break. It waits with the next
    // ones until a piece is full or flush() ends the drain.
    void publish(const QByteArray &record);
    void flush();
    void closeAll();

    int clientCount() const { return clients.size(); }
    qint64 droppedCount() const { return dropped; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void pushToAll(const QByteArray &bytes, bool more = false);

    QVector<std::shared_ptr<StreamClient>> clients;
    QByteArray piece;
    bool drainPushed = false;
    QBasicTimer keepAlive;
    qint64 dropped = 0;
};

#endif // EVENTSTREAM_H
