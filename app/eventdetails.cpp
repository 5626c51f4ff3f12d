/*
 * Shows one event as a form of text labels. display() turns the event's fields into text and sets
 * or clears all seven labels on either path, so nothing of the event shown before stays behind.
 * clear() empties them and leaves a prompt, which is also how the panel starts.
 */
#include "app/eventdetails.h"
#include "app/eventtable.h"
#include "protocol/eventformat.h"
#include "stores/ipv4mapped.h"
#include "stores/scannerevent.h"

#include <QFormLayout>
#include <QLabel>

EventDetails::EventDetails(QWidget *parent)
    : QFrame(parent),
      received(new QLabel(this)),
      result(new QLabel(this)),
      peer(new QLabel(this)),
      uid(new QLabel(this)),
      action(new QLabel(this)),
      answer(new QLabel(this)),
      answerWords(new QLabel(this))
{
    setFrameShape(QFrame::StyledPanel);
    auto *form = new QFormLayout(this);
    form->setContentsMargins(6, 4, 6, 4);
    form->setVerticalSpacing(2);
    form->addRow(tr("Received"), received);
    form->addRow(tr("Result"), result);
    form->addRow(tr("Peer"), peer);
    form->addRow(tr("UID"), uid);
    form->addRow(tr("Action"), action);
    form->addRow(tr("Answer"), answer);
    form->addRow(QString(), answerWords);
    for (QLabel *label : {received, result, peer, uid, action, answer, answerWords})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    clear();
}

void EventDetails::display(const ScannerEvent &event)
{
    received->setText(event.received.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    const QHostAddress address = unmappedAddress(event.peer);
    // An IPv6 address takes brackets, so that the port stands apart.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(address.toString())
        : address.toString();
    peer->setText(QStringLiteral("%1:%2").arg(host).arg(event.peerPort));
    result->setText(resultText(event));
    uid->setText(event.uid);
    action->setText(event.actionText);
    // An empty answer has two causes, told apart by the result: a good one means that the action
    // had nothing to send. The words must be cleared before the early return, or those of the
    // previous event would stay under this one.
    if (event.answer.isEmpty()) {
        answer->setText(isGoodResult(event.result) ? tr("none: the action has no outputs")
                                                   : tr("none: the exchange failed"));
        answerWords->clear();
        return;
    }
    // The bytes 0x01 0xAF read "01 AF". An answer that was not sent still shows its hex, in
    // brackets after the reason, and its words below.
    const QString hex = QString::fromLatin1(event.answer.toHex(' ').toUpper());
    answer->setText(event.answerSent ? hex
                                     : tr("not sent: the connection failed before the answer was written (%1)").arg(hex));
    answerWords->setText(EventFormat::answerInWords(event.answer));
}

void EventDetails::clear()
{
    for (QLabel *label : {received, result, peer, uid, action, answer, answerWords})
        label->clear();
    // Has to follow the loop, which empties this label too.
    received->setText(tr("Select a row to see its event."));
}
