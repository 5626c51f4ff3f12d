#ifndef TESTEVENTSENDER_H
#define TESTEVENTSENDER_H

#include "protocol/uidtext.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class TestEventThread;

// Sends test events to the running server as a scanner named "Test" with
// its trigger pressed, each on a worker thread, so that the server handles
// them as any scan: the event shows, goes to the history and the broker.
// Tells the end of each exchange in words; joins its threads when deleted.
class TestEventSender : public QObject
{
    Q_OBJECT

public:
    explicit TestEventSender(QObject *parent = nullptr);
    ~TestEventSender() override;

    // Where to reach a server bound to `bound`: loopback for a server that
    // listens on every interface.
    static QHostAddress reachable(const QHostAddress &bound);

    // A scan of `uid` as the table shows it; false, with the reason told,
    // when no scanner sends such a UID.
    bool send(const QHostAddress &address, quint16 port, const QString &uid, UidType type);

signals:
    // "Test event deadbeef (Barcode): LED-Green permanent 1.0 s", or what
    // became of it instead.
    void told(const QString &line);

private:
    void finish(TestEventThread *thread, const QString &label);

    std::vector<std::unique_ptr<TestEventThread>> threads;
};

#endif // TESTEVENTSENDER_H
