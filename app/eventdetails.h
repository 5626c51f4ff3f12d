#ifndef EVENTDETAILS_H
#define EVENTDETAILS_H

#include <QFrame>

QT_BEGIN_NAMESPACE
class QLabel;
QT_END_NAMESPACE

struct ScannerEvent;

// The selected row's event in full, below the table: when it came (with
// milliseconds), how the exchange ended (why, for a failed one), from which
// address and port, the UID as received, the
// action text, and the answer as sent, in hex and in words, or why the
// scanner got none.
class EventDetails : public QFrame
{
    Q_OBJECT

public:
    explicit EventDetails(QWidget *parent = nullptr);

    void display(const ScannerEvent &event);
    void clear();

private:
    friend class TestEventDetails;

    QLabel *received;
    QLabel *result;
    QLabel *peer;
    QLabel *uid;
    QLabel *action;
    QLabel *answer;
    QLabel *answerWords;
};

#endif // EVENTDETAILS_H
