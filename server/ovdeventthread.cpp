#include "server/ovdeventthread.h"
#include "server/failuresummary.h"
#include "stores/eventconsumer.h"
#include "protocol/eventnotification.h"
#include "stores/eventqueue.h"
#include "protocol/framereceiver.h"
#include "protocol/framesender.h"
#include "server/connectionsocket.h"
#include "server/idlethreads.h"
#include "server/nulleventdispatcher.h"
#include "stores/stringqueue.h"
#include "protocol/tagaction.h"

#include <QDateTime>
#include <QUuid>

#include <memory>

namespace {
constexpr unsigned long AnswerPauseMs = 500;
// glibc keeps stacks this small for reuse by the hundred, so a new thread
// maps and faults in no new stack; a connection's deepest path fits in a
// quarter of it, also under AddressSanitizer.
constexpr uint EventStackSize = 128 * 1024;

// "3 of 30 bytes", "3 bytes" before the length was read, "no byte".
QString bytesText(const FrameReceiver &receiver)
{
    if (receiver.bytesReceived() == 0)
        return QStringLiteral("no byte");
    if (receiver.frameLength() > 0)
        return QStringLiteral("%1 of %2 bytes").arg(receiver.bytesReceived()).arg(receiver.frameLength());
    return QStringLiteral("%1 bytes").arg(receiver.bytesReceived());
}

// Why no frame came, in the words of the log line and with what it leaves
// out: how many bytes did.
void describeFailure(FrameReceiver::Result result, const FrameReceiver &receiver, ScannerEvent &event)
{
    switch (result) {
    case FrameReceiver::Received:
        break;
    case FrameReceiver::Timeout:
        if (receiver.endedByPeer()) {
            event.result = EventResult::Truncated;
            event.detail = QStringLiteral("closed by the peer after %1").arg(bytesText(receiver));
        } else {
            event.result = EventResult::Timeout;
            event.detail = QStringLiteral("receive timeout after %1").arg(bytesText(receiver));
        }
        break;
    case FrameReceiver::Canceled:
        event.result = EventResult::Timeout;
        event.detail = QStringLiteral("receive canceled by the stop after %1").arg(bytesText(receiver));
        break;
    case FrameReceiver::Overflow:
        event.result = EventResult::BadFrame;
        event.detail = receiver.frameLength() > Frame::MaxSize
            ? QStringLiteral("receive buffer overflow: length %1").arg(receiver.frameLength())
            : QStringLiteral("receive buffer overflow: more than %1 bytes").arg(Frame::MaxSize);
        break;
    case FrameReceiver::StartByteError:
        event.result = EventResult::BadFrame;
        event.detail = receiver.frameLength() < Frame::Overhead
            ? QStringLiteral("start byte error or length %1").arg(receiver.frameLength())
            : QStringLiteral("start byte error");
        break;
    case FrameReceiver::ReadError:
        event.result = EventResult::Truncated;
        event.detail = QStringLiteral("read error after %1").arg(bytesText(receiver));
        break;
    case FrameReceiver::CrcError:
        event.result = EventResult::BadFrame;
        event.detail = QStringLiteral("CRC error");
        break;
    }
}
} // namespace

OvdEventThread::OvdEventThread(qintptr socketDescriptor, TagActionTable *tagTable,
                               EventQueue *eventQueue)
    : QThread(nullptr),
      socketDescriptor(socketDescriptor),
      tagTable(tagTable),
      eventQueue(eventQueue)
{
    setStackSize(EventStackSize);
    NullEventDispatcher::install(this);
}

OvdEventThread::~OvdEventThread()
{
    if (isRunning()) {
        stopRequested.store(true);
        wait();
    }
    NullEventDispatcher::releaseUnused(this);
}

void OvdEventThread::run()
{
    qintptr descriptor = socketDescriptor;
    for (;;) {
        serve(descriptor);
        emit connectionEnded();
        // A thread that is being deleted takes no further connection.
        if (!idleThreads || stopRequested.load())
            break;
        descriptor = idleThreads->waitForConnection();
        if (descriptor < 0)
            break;
    }
}

// Everything of one connection lives here or in what it calls, and is gone
// when it returns: a thread that serves another connection starts afresh.
void OvdEventThread::serve(qintptr descriptor)
{
    // On the stack: the connection ends with this function.
    ConnectionSocket connection(descriptor);
    socket = &connection;
    if (logQueue) {
        logQueue->writeLog(QStringLiteral("EVT: Connected to peer %1:%2")
                               .arg(socket->peerAddress().toString(),
                                    QString::number(socket->peerPort())));
    }

    ScannerEvent event;
    // Known only while the socket is connected: a peer that closes takes it along.
    event.peer = socket->peerAddress();
    event.peerPort = socket->peerPort();
    if (!receiveEvent(event)) {
        event.received = QDateTime::currentDateTimeUtc();
        reportFailure(event);
    } else {
        event.received = QDateTime::currentDateTimeUtc();
        QString action;
        QVector<OutAction> outActions;
        resolveAction(event.uid, action);
        parseAction(action, event.actionText, outActions);
        if (!outActions.isEmpty())
            event.answer = answerFrame(outActions);
        event.key = QUuid::createUuid().toRfc4122();
        // As stored before the answer goes out; NotSent follows if it fails.
        event.result = outActions.isEmpty() ? EventResult::NoOutput : EventResult::Answered;

        // The history stores the event during the pause, before the answer
        // goes out, so that no answered event is lost when the program is
        // killed; whether the answer went out follows.
        for (EventConsumer *consumer : qAsConst(consumers))
            consumer->answerDecided(event);
        // Scanners expect the answer after a pause, also when there is none.
        QThread::msleep(AnswerPauseMs);
        if (!outActions.isEmpty())
            event.answerSent = sendOutputs(outActions);
        event.result = outActions.isEmpty() ? EventResult::NoOutput
            : event.answerSent              ? EventResult::Answered
                                            : EventResult::NotSent;
        if (event.result == EventResult::Answered)
            event.answerMs = QDateTime::currentMSecsSinceEpoch() - event.received.toMSecsSinceEpoch();
        for (EventConsumer *consumer : qAsConst(consumers))
            consumer->answerDone(event);
        eventQueue->append(event);
    }

    // The answer is with the system already, which sends it before the close.
    connection.close();
    socket = nullptr;

    if (logQueue)
        logQueue->writeLog(QStringLiteral("EVT: Terminated"));
}

void OvdEventThread::log(const QString &message) const
{
    if (logQueue)
        logQueue->writeLog(message);
}

// Frame buffers live on the heap only while a frame is handled: in the
// thread object they would stay resident for every connection in flight, on
// the stack they would deepen every thread's stack for its whole life.
bool OvdEventThread::receiveFrame(char *payload, int *payloadLength)
{
    const auto receiver = std::make_unique<FrameReceiver>(stopRequested);
    return receiver->receive(*socket, payload, payloadLength, logQueue) == FrameReceiver::Received;
}

bool OvdEventThread::sendFrame(const char *payload, int payloadLength)
{
    const auto sender = std::make_unique<FrameSender>();
    return sender->send(*socket, payload, payloadLength, logQueue);
}

bool OvdEventThread::decodeEvent(QString &scannerId, QString &uidType, QString &uid,
                                 QString &buttons)
{
    ScannerEvent event;
    if (!receiveEvent(event))
        return false;
    scannerId = event.scannerId;
    uidType = event.uidType;
    uid = event.uid;
    buttons = event.buttons;
    return true;
}

bool OvdEventThread::receiveEvent(ScannerEvent &event)
{
    const std::unique_ptr<char[]> payload(new char[Frame::MaxPayload]);
    int length = 0;
    {
        const auto receiver = std::make_unique<FrameReceiver>(stopRequested);
        const FrameReceiver::Result result = receiver->receive(*socket, payload.get(), &length, logQueue);
        if (result != FrameReceiver::Received) {
            describeFailure(result, *receiver, event);
            return false;
        }
    }
    EventNotification notification;
    if (!decodeNotification(payload.get(), length, notification, logQueue)) {
        // A notification that ends early is still one; anything else that
        // does not decode is not an event at all. A wrong command byte alone
        // is only logged: the rest decodes as an event.
        if (isEventCommand(payload.get(), length)) {
            event.result = EventResult::Truncated;
            event.detail = QStringLiteral("truncated event notification");
        } else {
            event.result = EventResult::BadEvent;
            event.detail = length == 0 ? QStringLiteral("empty payload, no event notification")
                                       : QStringLiteral("not an event notification: command 0x%1")
                                             .arg(byteToHex(static_cast<unsigned char>(payload[0])));
        }
        return false;
    }
    event.scannerId = notification.scannerId;
    event.uidType = notification.uidType;
    event.uid = notification.uid;
    event.buttons = notification.buttons;
    return true;
}

void OvdEventThread::reportFailure(const ScannerEvent &event)
{
    if (failures) {
        failures->report(event);
        return;
    }
    for (EventConsumer *consumer : qAsConst(consumers))
        consumer->exchangeFailed(event);
    eventQueue->append(event);
}

void OvdEventThread::resolveAction(const QString &uid, QString &action) const
{
    action = resolveTagAction(*tagTable, uid);
}

void OvdEventThread::parseAction(const QString &action, QString &actionText,
                                 QVector<OutAction> &outActions)
{
    parseTagAction(action, actionText, outActions);
}

void OvdEventThread::parseOutAction(const QString &text, OutAction &out)
{
    out = parseOutputPart(text);
}

QByteArray OvdEventThread::answerFrame(const QVector<OutAction> &outActions)
{
    char payload[OutputCommand::BufferSize];
    const int length = buildOutputCommand(outActions, payload);
    QByteArray frame(length + Frame::Overhead, Qt::Uninitialized);
    buildFrame(payload, length, frame.data());
    return frame;
}

bool OvdEventThread::sendOutputs(const QVector<OutAction> &outActions)
{
    char payload[OutputCommand::BufferSize];
    const int length = buildOutputCommand(outActions, payload);
    return sendFrame(payload, length);
}
