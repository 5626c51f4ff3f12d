#ifndef OVDSTATUSBAR_H
#define OVDSTATUSBAR_H

#include "host/scannerregistry.h"

#include <QStatusBar>
#include <QString>

QT_BEGIN_NAMESPACE
class QLabel;
QT_END_NAMESPACE

class ElidedLabel;
struct MqttStatus;
struct ServerCounts;

// What the server does, at a glance: where it listens (or why it cannot),
// scanners connected now and seen lately (with the failed exchanges in its
// tooltip), events since the start, answers that did not reach their
// scanner, and when the last event came. Messages such as a failed save
// show on its left, cut to the room there is, whole in the tooltip.
class OvdStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit OvdStatusBar(QWidget *parent = nullptr);

    void setListenState(const QString &text);
    // The scanners connected now and what the server handled so far: the
    // failed exchanges as one count, by result in its tooltip.
    void showCounts(const ServerCounts &counts);
    // The scanners seen within the last five minutes (OvdHost::ScannersSeenMs).
    void showScannersSeen(int count);
    // The broker's state line, with the events dropped while it was away.
    void showPublisher(const MqttStatus &status);
    // Why the history is not written; empty hides the note.
    void setHistoryProblem(const QString &text);

    qint64 events() const { return eventCount; }
    qint64 answersNotSent() const { return notSentCount; }

private:
    friend class TestOvdStatusBar;

    ElidedLabel *messageLabel;
    QLabel *listenLabel;
    QLabel *connectedLabel;
    QLabel *scannersLabel;
    QLabel *eventsLabel;
    QLabel *failedLabel;
    QLabel *lastEventLabel;
    QLabel *publisherLabel;
    QLabel *historyLabel;
    int connectedCount = -1;
    qint64 eventCount = -1;
    qint64 notSentCount = -1;
    int scannersSeen = -1;
    ResultCounts failureCounts {};
};

#endif // OVDSTATUSBAR_H
