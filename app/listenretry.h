#ifndef LISTENRETRY_H
#define LISTENRETRY_H

#include <QDialog>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QLabel;
class QSpinBox;
QT_END_NAMESPACE

// Offers another port when the listener cannot open its own, without
// blocking the window: the port (0: any free one), and whether it becomes
// Listen.Port. The owner does the retry.
class ListenRetry : public QDialog
{
    Q_OBJECT

public:
    explicit ListenRetry(QWidget *parent = nullptr);

    // Shows why listening failed, with `suggested` in the port field.
    void offer(const QString &failure, quint16 suggested);

signals:
    void retryAsked(quint16 port, bool keep);

private:
    friend class TestOvdMain;

    QLabel *failureLabel;
    QSpinBox *portBox;
    QCheckBox *keepCheck;
};

#endif // LISTENRETRY_H
