/*
 * Runs a listener thread on the fixture's own stores and lets a test read back what reached them.
 * start() drops the previous listener and its log, passes the log queue, allow list and idle limit
 * on, and only then starts the thread and waits for its outcome. The read methods drain the queues
 * into lists that keep growing, so each call returns the whole history.
 */
#include "support/listenerfixture.h"
#include "support/queuelines.h"
#include "server/ovdlistenthread.h"
#include "server/ovdserver.h"
#include "support/serverprobes.h"

#include <QtTest>

ListenerFixture::ListenerFixture(bool logging)
    : logging(logging)
{
}

ListenerFixture::~ListenerFixture()
{
    stop();
}

bool ListenerFixture::start()
{
    stop();
    drainLines(log);
    messages.clear();
    // port() stays 0 until the new listener is up, and after a failed start.
    listenPort = 0;

    // Port 0: the system picks a free one, and the outcome names it.
    thread = new OvdListenThread(QStringLiteral("127.0.0.1"), 0, &tags, &events);
    if (logging) {
        thread->setLogQueue(&log);
        thread->server()->setLogQueue(&log);
    }
    thread->server()->setAllowList(allowList);
    if (idleLimitMs >= 0)
        thread->server()->setIdleLimit(idleLimitMs);
    thread->start(QThread::InheritPriority);
    const ListenOutcome &outcome = thread->outcome();
    if (!QTest::qWaitFor([&outcome] { return outcome.state() != ListenOutcome::Pending; }, 10000))
        return false;
    if (outcome.state() != ListenOutcome::Listening)
        return false;
    listenPort = outcome.port();
    return true;
}

void ListenerFixture::stop()
{
    delete thread;
    thread = nullptr;
}

QStringList ListenerFixture::logMessages()
{
    QStringList taken;
    taken += drainLines(log);
    const QString separator = QStringLiteral(" :: ");
    // Cuts at the first separator, so one inside the message is kept.
    for (const QString &line : qAsConst(taken))
        messages.append(line.mid(line.indexOf(separator) + separator.size()));
    return messages;
}

QList<ScannerEvent> ListenerFixture::takenEvents()
{
    ScannerEvent event;
    while (events.takeFirst(event))
        taken.append(event);
    return taken;
}

QList<QStringList> ListenerFixture::eventFields()
{
    QList<QStringList> fields;
    for (const ScannerEvent &event : takenEvents())
        fields.append(::eventFields(event));
    return fields;
}

QStringList ListenerFixture::eventLines()
{
    QStringList lines;
    for (const QStringList &fields : eventFields())
        lines.append(fields.join(QLatin1Char('_')));
    return lines;
}
