#include "host/testeventthread.h"
#include "protocol/frame.h"
#include "protocol/framereceiver.h"

#include <QTcpSocket>

TestEventThread::TestEventThread(const QHostAddress &address, quint16 port, const QByteArray &frame,
                                 QObject *parent)
    : QThread(parent),
      address(address),
      port(port),
      frame(frame)
{
}

TestEventThread::~TestEventThread()
{
    stopRequested = true;
    wait();
}

void TestEventThread::run()
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    if (!socket.waitForConnected(ConnectTimeoutMs)) {
        failureText = tr("no connection to %1:%2: %3").arg(address.toString()).arg(port).arg(socket.errorString());
        return;
    }
    socket.write(frame);
    while (socket.bytesToWrite() > 0 && !stopRequested && socket.waitForBytesWritten(FrameReceiver::ReceiveWaitMs)) {
    }
    FrameReceiver receiver(stopRequested);
    char payload[Frame::MaxPayload];
    int length = 0;
    const FrameReceiver::Result result = receiver.receive(socket, payload, &length, nullptr);
    if (result != FrameReceiver::Received) {
        failureText = result == FrameReceiver::Timeout ? tr("no answer within %1 ms").arg(FrameReceiver::ReceiveBudgetMs)
                                                       : tr("no answer");
        return;
    }
    QByteArray whole(length + Frame::Overhead, Qt::Uninitialized);
    buildFrame(payload, length, whole.data());
    answerFrame = whole;
}
