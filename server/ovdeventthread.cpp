#include "ovdeventthread.h"
#include "socketdescriptor.h"
#include "stringqueue.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {
constexpr unsigned long AnswerPauseMs = 500;
constexpr int FlushTimeoutMs = 1000;
} // namespace

OvdEventThread::OvdEventThread(qintptr socketDescriptor, TagActionTable *tagTable,
                               StringQueue *eventQueue)
    : QThread(nullptr),
      socketDescriptor(socketDescriptor),
      tagTable(tagTable),
      eventQueue(eventQueue)
{
}

OvdEventThread::~OvdEventThread()
{
    if (isRunning()) {
        stopRequested.store(true);
        wait();
    }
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

    QString scannerId;
    QString uidType;
    QString uid;
    QString buttons;
    if (decodeEvent(scannerId, uidType, uid, buttons)) {
        QString action;
        QString actionText;
        QVector<OutAction> outActions;
        resolveAction(uid, action);
        parseAction(action, actionText, outActions);

        // One pass, so a "%1" sent inside a scanner ID or barcode stays as sent.
        const QString eventLine = QStringLiteral("%1_%2_%3_%4_%5")
                                      .arg(scannerId, uidType, uid, buttons, actionText);

        // Scanners expect the answer after a pause, also when there is none.
        QThread::msleep(AnswerPauseMs);
        if (!outActions.isEmpty())
            sendOutputs(outActions);
        eventQueue->append(eventLine);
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
