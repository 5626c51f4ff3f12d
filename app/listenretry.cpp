/*
 * Builds a dialog that can be offered again after each failure: offer() fills it and returns at
 * once, and the answer comes later through retryAsked, which closing or rejecting does not emit.
 */
#include "app/listenretry.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

ListenRetry::ListenRetry(QWidget *parent)
    : QDialog(parent),
      failureLabel(new QLabel(this)),
      portBox(new QSpinBox(this)),
      keepCheck(new QCheckBox(tr("Save as Listen.Port for the next starts"), this))
{
    setWindowTitle(tr("Cannot listen"));
    setModal(false);
    failureLabel->setWordWrap(true);
    failureLabel->setTextFormat(Qt::PlainText);
    portBox->setRange(0, 65535);
    // The special text stands in for the minimum of the range, so 0 reads as "any free port" while
    // value() still gives 0.
    portBox->setSpecialValueText(tr("any free port"));

    auto *form = new QFormLayout;
    form->addRow(tr("Port"), portBox);
    form->addRow(QString(), keepCheck);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("Listen again"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(failureLabel);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The range of portBox ends at 65535, so the cast to quint16 loses nothing.
    connect(this, &QDialog::accepted, this,
            [this] { emit retryAsked(quint16(portBox->value()), keepCheck->isChecked()); });
}

void ListenRetry::offer(const QString &failure, quint16 suggested)
{
    failureLabel->setText(failure + tr("\nScanners cannot connect. Listen on another port?"));
    // keepCheck is left alone, so a tick from an earlier offer stays set.
    portBox->setValue(suggested);
    show();
    raise();
}
