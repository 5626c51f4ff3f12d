#include "host/testeventsender.h"
#include "host/testeventthread.h"
#include "protocol/eventformat.h"
#include "protocol/frame.h"
#include "protocol/notificationbuilder.h"

#include <algorithm>

TestEventSender::TestEventSender(QObject *parent)
    : QObject(parent)
{
}

TestEventSender::~TestEventSender() = default;

QHostAddress TestEventSender::reachable(const QHostAddress &bound)
{
    if (bound == QHostAddress(QHostAddress::AnyIPv6))
        return QHostAddress(QHostAddress::LocalHostIPv6);
    if (bound.isNull() || bound == QHostAddress(QHostAddress::AnyIPv4) || bound == QHostAddress(QHostAddress::Any))
        return QHostAddress(QHostAddress::LocalHost);
    return bound;
}

bool TestEventSender::send(const QHostAddress &address, quint16 port, const QString &uid, UidType type)
{
    const QString label = tr("Test event %1 (%2)").arg(uid, uidTypeName(type));
    NotificationContent content;
    content.hasUid = true;
    content.uid = uidBytes(type, uid);
    uidTypeBytes(type, content.uidType, content.uidSubType);
    content.hasButtons = true;
    content.buttonBits = NotificationContent::Trigger;
    content.hasScannerId = true;
    content.scannerId = QByteArrayLiteral("Test");
    QByteArray payload;
    QString error;
    if (content.uid.isEmpty() || !buildNotification(content, payload, error)) {
        emit told(tr("%1: not sent, no scanner sends such a UID").arg(label));
        return false;
    }
    QByteArray frame(payload.size() + Frame::Overhead, Qt::Uninitialized);
    buildFrame(payload.constData(), payload.size(), frame.data());

    threads.emplace_back(new TestEventThread(address, port, frame));
    TestEventThread *thread = threads.back().get();
    connect(thread, &QThread::finished, this, [this, thread, label] { finish(thread, label); });
    thread->start();
    return true;
}

void TestEventSender::finish(TestEventThread *thread, const QString &label)
{
    const auto found = std::find_if(threads.begin(), threads.end(),
                                    [thread](const std::unique_ptr<TestEventThread> &t) { return t.get() == thread; });
    if (found == threads.end())
        return;
    const QString line = thread->failure().isEmpty()
        ? tr("%1: %2").arg(label, EventFormat::answerInWords(thread->answer()))
        : tr("%1: %2").arg(label, thread->failure());
    // Joined already: finished() comes after run() has returned.
    threads.erase(found);
    emit told(line);
}
