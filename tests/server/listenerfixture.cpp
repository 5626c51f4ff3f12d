/*
 * Runs an OvdListenThread on a free loopback port and collects what it logs and which scanner
 * events it delivers. start() retries with a fresh port, while the log and event queues are
 * members that the thread gets by pointer and the accessors drain. Drained items are kept, so
 * logMessages() and takenEvents() return earlier ones again along with the new.
 */
#include "listenerfixture.h"
#include "queuelines.h"
#include "ovdlistenthread.h"
#include "ovdserver.h"
#include "serverprobes.h"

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
    for (int attempt = 0; attempt < 5; ++attempt) {
        stop();
        QStringList failedAttempt;
        failedAttempt += drainLines(log);
        // Lines of a failed attempt are drained and dropped, so that logMessages() starts empty
        // for the next one.
        messages.clear();

        listenPort = freeLoopbackPort();
        if (listenPort == 0)
            continue;
        thread = new OvdListenThread(QStringLiteral("127.0.0.1"), listenPort, &tags, &events);
        // Queues and allow list are set before start(), so the new thread finds them in place from
        // its first step.
        if (logging) {
            thread->setLogQueue(&log);
            thread->server()->setLogQueue(&log);
        }
        thread->server()->setAllowList(allowList);
        thread->start(QThread::InheritPriority);
        const ListenOutcome &outcome = thread->outcome();
        if (!QTest::qWaitFor([&outcome] { return outcome.state() != ListenOutcome::Pending; },
                             10000)) {
            return false;
        }
        if (outcome.state() == ListenOutcome::Listening)
            return true;
    }
    return false;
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
    // Keeps the text after the first separator: "x :: Ready" becomes "Ready".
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
    // The leading :: picks the free function, which this member of the same name would otherwise
    // hide.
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
