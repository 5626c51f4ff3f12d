#ifndef OVDSTATUSBAR_H
#define OVDSTATUSBAR_H

#include <QStatusBar>
#include <QString>

QT_BEGIN_NAMESPACE
class QLabel;
QT_END_NAMESPACE

struct MqttStatus;
struct ScannerEvent;

// What the server does, at a glance: where it listens (or why it cannot),
// scanners connected now, events since the start, answers that did not
// reach their scanner, and when the last event came. Messages such as a
// failed save show in front of it for a while.
class OvdStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit OvdStatusBar(QWidget *parent = nullptr);

    void setListenState(const QString &text);
    void setConnected(int scanners);
    // Counts one handled event, as it is taken from the event queue.
    void countEvent(const ScannerEvent &event);
    // The broker's state line, with the events dropped while it was away.
    void showPublisher(const MqttStatus &status);
    // Why the history is not written; empty hides the note.
    void setHistoryProblem(const QString &text);

    int events() const { return eventCount; }
    int answersNotSent() const { return notSentCount; }

private:
    friend class TestOvdStatusBar;

    QLabel *listenLabel;
    QLabel *connectedLabel;
    QLabel *eventsLabel;
    QLabel *notSentLabel;
    QLabel *lastEventLabel;
    QLabel *publisherLabel;
    QLabel *historyLabel;
    int connectedCount = -1;
    int eventCount = 0;
    int notSentCount = 0;
};

#endif // OVDSTATUSBAR_H
