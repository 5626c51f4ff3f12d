/*
 * Sends event records to the open stream clients in the server-sent events format. `publish`
 * gathers records into a piece and pushes it once it is large enough; `flush` sends the rest, so a
 * run of `publish` calls must end with it. The keep-alive timer starts with the first client and
 * stops at the first tick that finds none left.
 */
#include "web/eventstream.h"
#include "web/streamclient.h"

#include <QTimerEvent>

EventStream::EventStream(QObject *parent)
    : QObject(parent)
{
}

EventStream::~EventStream()
{
    closeAll();
}

void EventStream::add(const std::shared_ptr<StreamClient> &client)
{
    // The first bytes tell the client that the stream is open.
    client->push(QByteArrayLiteral(": orvikdemo events\n\n"));
    clients.append(client);
    if (!keepAlive.isActive())
        keepAlive.start(KeepAliveMs, this);
}

void EventStream::publish(const QByteArray &record)
{
    piece.append("data: ").append(record).append("\n\n");
    if (piece.size() >= PieceBytes) {
        // `drainPushed` is false for the first piece after a flush and true for later ones.
        pushToAll(piece, drainPushed);
        drainPushed = true;
        piece.clear();
    }
}

void EventStream::flush()
{
    if (!piece.isEmpty())
        pushToAll(piece, drainPushed);
    drainPushed = false;
    piece.clear();
}

void EventStream::pushToAll(const QByteArray &bytes, bool more)
{
    // Runs backwards because removing a client shifts those after it.
    for (int i = clients.size() - 1; i >= 0; --i) {
        const StreamClient::Push result = clients.at(i)->push(bytes, more);
        if (result == StreamClient::Taken)
            continue;
        // Any result but Taken removes the client; only Dropped is counted.
        if (result == StreamClient::Dropped)
            ++dropped;
        clients.remove(i);
    }
}

void EventStream::closeAll()
{
    for (const auto &client : qAsConst(clients))
        client->close();
    clients.clear();
    // Records gathered but not yet pushed are discarded.
    piece.clear();
    drainPushed = false;
    keepAlive.stop();
}

void EventStream::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != keepAlive.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    pushToAll(QByteArrayLiteral(": keep-alive\n\n"));
    if (clients.isEmpty())
        keepAlive.stop();
}
