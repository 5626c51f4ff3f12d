#include "app/ovdstatusbar.h"
#include "mqtt/mqttpublisher.h"
#include "stores/scannerevent.h"

#include <QLabel>

OvdStatusBar::OvdStatusBar(QWidget *parent)
    : QStatusBar(parent),
      listenLabel(new QLabel(this)),
      connectedLabel(new QLabel(this)),
      eventsLabel(new QLabel(this)),
      notSentLabel(new QLabel(this)),
      lastEventLabel(new QLabel(this)),
      publisherLabel(new QLabel(this)),
      historyLabel(new QLabel(this))
{
    listenLabel->setText(tr("Starting…"));
    lastEventLabel->setText(tr("No event yet"));
    // All on the right, unstretched: the room on the left is where a message
    // (a reload, a failed save) shows, beside the state rather than hiding it.
    addPermanentWidget(listenLabel);
    addPermanentWidget(connectedLabel);
    addPermanentWidget(eventsLabel);
    addPermanentWidget(notSentLabel);
    addPermanentWidget(lastEventLabel);
    addPermanentWidget(publisherLabel);
    publisherLabel->hide(); // until there is a publisher to show
    addPermanentWidget(historyLabel);
    historyLabel->hide();
    setConnected(0);
    eventsLabel->setText(tr("Events: %1").arg(0));
    notSentLabel->setText(tr("Not sent: %1").arg(0));
}

void OvdStatusBar::setListenState(const QString &text)
{
    listenLabel->setText(text);
}

void OvdStatusBar::setConnected(int scanners)
{
    // Called every tick: the label is laid out anew only on a change.
    if (scanners == connectedCount)
        return;
    connectedCount = scanners;
    connectedLabel->setText(tr("Connected: %1").arg(scanners));
}

void OvdStatusBar::countEvent(const ScannerEvent &event)
{
    ++eventCount;
    eventsLabel->setText(tr("Events: %1").arg(eventCount));
    // An action without outputs has no answer to send; that is no failure.
    if (!event.answer.isEmpty() && !event.answerSent) {
        ++notSentCount;
        notSentLabel->setText(tr("Not sent: %1").arg(notSentCount));
    }
    lastEventLabel->setText(tr("Last: %1").arg(event.received.toLocalTime().toString(QStringLiteral("HH:mm:ss"))));
}

void OvdStatusBar::showPublisher(const MqttStatus &status)
{
    QString text = status.text;
    if (status.dropped > 0)
        text += tr(" (dropped: %1)").arg(status.dropped);
    if (status.refused > 0)
        text += tr(" (refused: %1)").arg(status.refused);
    // Called every tick: the label is laid out anew only on a change.
    if (text == publisherLabel->text() && publisherLabel->isVisibleTo(this))
        return;
    publisherLabel->setText(text);
    publisherLabel->show();
}

void OvdStatusBar::setHistoryProblem(const QString &text)
{
    // Called every tick: the label is laid out anew only on a change.
    if (text == historyLabel->text())
        return;
    historyLabel->setText(text);
    historyLabel->setToolTip(text);
    historyLabel->setVisible(!text.isEmpty());
}
