#include "app/ovdstatusbar.h"
#include "app/elidedlabel.h"
#include "app/scannertablemodel.h"
#include "host/servercounts.h"
#include "mqtt/mqttpublisher.h"

#include <QLabel>

OvdStatusBar::OvdStatusBar(QWidget *parent)
    : QStatusBar(parent),
      messageLabel(new ElidedLabel(this)),
      listenLabel(new QLabel(this)),
      connectedLabel(new QLabel(this)),
      scannersLabel(new QLabel(this)),
      eventsLabel(new QLabel(this)),
      failedLabel(new QLabel(this)),
      lastEventLabel(new QLabel(this)),
      publisherLabel(new QLabel(this)),
      historyLabel(new QLabel(this))
{
    listenLabel->setText(tr("Starting…"));
    lastEventLabel->setText(tr("No event yet"));
    // The message (a reload, a failed save) shows in a label of its own that
    // takes the room on the left, so that a long one is cut rather than
    // drawn under the state; the bar's own drawing of it gets no room. The
    // state is all on the right, unstretched.
    addPermanentWidget(messageLabel, 1);
    connect(this, &QStatusBar::messageChanged, messageLabel, &ElidedLabel::setFullText);
    addPermanentWidget(listenLabel);
    addPermanentWidget(connectedLabel);
    addPermanentWidget(scannersLabel);
    addPermanentWidget(eventsLabel);
    addPermanentWidget(failedLabel);
    addPermanentWidget(lastEventLabel);
    addPermanentWidget(publisherLabel);
    publisherLabel->hide(); // until there is a publisher to show
    addPermanentWidget(historyLabel);
    historyLabel->hide();
    showCounts(ServerCounts());
    showScannersSeen(0);
}

void OvdStatusBar::setListenState(const QString &text)
{
    listenLabel->setText(text);
}

void OvdStatusBar::showCounts(const ServerCounts &counts)
{
    // A label is laid out anew only on a change.
    if (counts.connected != connectedCount) {
        connectedCount = counts.connected;
        connectedLabel->setText(tr("Connected: %1").arg(connectedCount));
    }
    if (counts.events != eventCount) {
        eventCount = counts.events;
        eventsLabel->setText(tr("Events: %1").arg(eventCount));
    }
    notSentCount = counts.answersNotSent;
    // Not sent is one failure among the others: one count keeps the bar
    // narrow, its tooltip tells them apart.
    ResultCounts failures {};
    for (int result = 0; result < EventResultCount; ++result) {
        if (!isGoodResult(EventResult(result)))
            failures[std::size_t(result)] = counts.byResult[std::size_t(result)];
    }
    if (failures != failureCounts || failedLabel->text().isEmpty()) {
        failureCounts = failures;
        const qint64 failed = counts.failed();
        failedLabel->setText(tr("Failed: %1").arg(failed));
        failedLabel->setToolTip(failed == 0 ? tr("No failed exchange since the start")
                                            : tr("Failed exchanges since the start: %1\n%2")
                                                  .arg(failed)
                                                  .arg(ScannerTableModel::failuresText(failures)));
    }
    if (counts.lastEvent.isValid())
        lastEventLabel->setText(
            tr("Last: %1").arg(counts.lastEvent.toLocalTime().toString(QStringLiteral("HH:mm:ss"))));
}

void OvdStatusBar::showScannersSeen(int count)
{
    if (count == scannersSeen)
        return;
    scannersSeen = count;
    scannersLabel->setText(tr("Scanners seen (5 min): %1").arg(count));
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
