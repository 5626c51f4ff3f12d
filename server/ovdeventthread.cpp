#include "ovdeventthread.h"
#include "eventnotification.h"
#include "eventqueue.h"
#include "nulleventdispatcher.h"
#include "socketdescriptor.h"
#include "stringqueue.h"
#include "tagaction.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {
constexpr unsigned long AnswerPauseMs = 500;
constexpr int FlushTimeoutMs = 1000;
} // namespace

OvdEventThread::OvdEventThread(qintptr socketDescriptor, TagActionTable *tagTable,
                               EventQueue *eventQueue)
    : QThread(nullptr),
      socketDescriptor(socketDescriptor),
      tagTable(tagTable),
      eventQueue(eventQueue)
{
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
    socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState,
                                     QIODevice::ReadWrite)) {
        // Handled below as a peer that sends nothing; the descriptor is ours.
        closeSocketDescriptor(socketDescriptor);
    }
    if (logQueue) {
        logQueue->writeLog(QStringLiteral("EVT: Connected to peer %1:%2")
                               .arg(socket->peerAddress().toString(),
                                    QString::number(socket->peerPort())));
    }

    ScannerEvent event;
    if (decodeEvent(event.scannerId, event.uidType, event.uid, event.buttons)) {
        QString action;
        QVector<OutAction> outActions;
        resolveAction(event.uid, action);
        parseAction(action, event.actionText, outActions);

        // Scanners expect the answer after a pause, also when there is none.
        QThread::msleep(AnswerPauseMs);
        if (!outActions.isEmpty())
            sendOutputs(outActions);
        eventQueue->append(event);
    }

    // No event loop runs here: waiting is what puts a written answer on the wire.
    // A socket that is no longer connected (the scanner left, or the descriptor
    // was never adopted) has nothing to send, and Qt warns if asked to wait.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->waitForBytesWritten(FlushTimeoutMs);
    socket->disconnectFromHost();
    delete socket;
    socket = nullptr;

    if (logQueue)
        logQueue->writeLog(QStringLiteral("EVT: Terminated"));
}

void OvdEventThread::log(const QString &message) const
{
    if (logQueue)
        logQueue->writeLog(message);
}

bool OvdEventThread::receiveFrame(char *payload, int *payloadLength)
{
    return receiver.receive(*socket, payload, payloadLength, logQueue) == FrameReceiver::Received;
}

bool OvdEventThread::sendFrame(const char *payload, int payloadLength)
{
    return sender.send(*socket, payload, payloadLength, logQueue);
}

bool OvdEventThread::decodeEvent(QString &scannerId, QString &uidType, QString &uid,
                                 QString &buttons)
{
    char payload[Frame::MaxSize];
    int length = 0;
    if (!receiveFrame(payload, &length))
        return false;
    EventNotification event;
    if (!decodeNotification(payload, length, event, logQueue))
        return false;
    scannerId = event.scannerId;
    uidType = event.uidType;
    uid = event.uid;
    buttons = event.buttons;
    return true;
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

bool OvdEventThread::sendOutputs(const QVector<OutAction> &outActions)
{
    char payload[OutputCommand::BufferSize];
    const int length = buildOutputCommand(outActions, payload);
    const bool sent = sendFrame(payload, length);
    if (!sent)
        log(QStringLiteral("EVT: Write error"));
    return sent;
}
