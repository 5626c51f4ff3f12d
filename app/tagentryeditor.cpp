#include "app/tagentryeditor.h"
#include "protocol/tagaction.h"
#include "host/tagentrytext.h"
#include "host/tagsettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

struct OutputWord
{
    const char *word;
    qint32 kind;
    qint32 number;
};

// The output words of the action grammar, in the order people pick them.
const OutputWord outputWords[] = {
    {"LED-Green", 1, 1}, {"LED-Red", 1, 2}, {"LED-Blue", 1, 3}, {"LED-Yellow", 1, 4},
    {"BUZZ", 2, 1},      {"VIBR", 3, 1},    {"LOCK", 7, 1},
};

struct StateWord
{
    const char *word;
    const char *shown;
    qint32 code;
};

const StateWord stateWords[] = {
    {"0", "permanent", 0x01}, {"1", "blink 1", 0x0F}, {"2", "blink 2", 0x0B},
    {"4", "blink 4", 0x07},   {"8", "blink 8", 0x03},
};

enum OutputColumn { KindColumn, StateColumn, DurationColumn };

} // namespace

TagEntryEditor::TagEntryEditor(const TagSettings *settings, QWidget *parent)
    : QDialog(parent),
      settings(settings),
      uidEdit(new QLineEdit(this)),
      textEdit(new QLineEdit(this)),
      outputTable(new QTableWidget(0, 3, this)),
      addButton(new QPushButton(tr("Add output"), this)),
      removeButton(new QPushButton(tr("Remove output"), this)),
      iniPreview(new QLabel(this)),
      framePreview(new QLabel(this)),
      reasons(new QLabel(this)),
      buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(tr("Tag entry"));
    uidEdit->setPlaceholderText(tr("EPC in hex, a barcode, or UNKNOWN"));
    outputTable->setHorizontalHeaderLabels({tr("Output"), tr("State"), tr("Duration")});
    outputTable->verticalHeader()->hide();
    outputTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    outputTable->setSelectionMode(QAbstractItemView::SingleSelection);
    outputTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (QLabel *label : {iniPreview, framePreview, reasons}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
    }
    iniPreview->setFont(QFont(QStringLiteral("monospace")));
    framePreview->setFont(QFont(QStringLiteral("monospace")));

    auto *outputButtons = new QHBoxLayout;
    outputButtons->addWidget(addButton);
    outputButtons->addWidget(removeButton);
    outputButtons->addStretch();

    auto *form = new QFormLayout;
    form->addRow(tr("UID"), uidEdit);
    form->addRow(tr("Action text"), textEdit);
    form->addRow(tr("Outputs"), outputTable);
    form->addRow(QString(), outputButtons);
    form->addRow(tr("In the INI file"), iniPreview);
    form->addRow(tr("Frame to the scanner"), framePreview);
    form->addRow(tr("Note"), reasons);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(uidEdit, &QLineEdit::textChanged, this, &TagEntryEditor::updatePreview);
    connect(textEdit, &QLineEdit::textChanged, this, &TagEntryEditor::updatePreview);
    connect(addButton, &QPushButton::clicked, this, &TagEntryEditor::addOutput);
    connect(removeButton, &QPushButton::clicked, this, &TagEntryEditor::removeOutput);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(560, 480);
}

void TagEntryEditor::load(const QString &uid)
{
    const int index = uid.isEmpty() ? -1 : settings->indexOf(uid);
    editedUid = index >= 0 ? uid : QString();
    const QString stored = index >= 0 ? settings->entries().at(index).action : QString();

    outputTable->setRowCount(0);
    QString text = stored;
    QVector<OutAction> outputs;
    parseTagAction(stored, text, outputs);
    // The updates below come once, after everything is in the controls.
    const QSignalBlocker uidBlock(uidEdit);
    const QSignalBlocker textBlock(textEdit);
    uidEdit->setText(uid);
    textEdit->setText(text);
    for (const OutAction &output : qAsConst(outputs))
        appendOutput(output);
    loadNote.clear();
    if (index >= 0 && action() != stored)
        loadNote = tr("The file has \"%1\"; the controls show how the scanner reads it, and saving "
                      "writes that.")
                       .arg(stored);
    updatePreview();
    // A UID that comes from a row or the list is what the user wants to
    // give an action: typing goes into the action text, not after the UID.
    QLineEdit *first = uid.isEmpty() ? uidEdit : textEdit;
    first->setFocus();
    first->selectAll();
}

TagEntry TagEntryEditor::entry() const
{
    return {normalisedUid(uidEdit->text()), action()};
}

QString TagEntryEditor::action() const
{
    QString text = textEdit->text();
    for (int row = 0; row < outputTable->rowCount(); ++row) {
        const auto *kind = qobject_cast<const QComboBox *>(outputTable->cellWidget(row, KindColumn));
        const auto *state = qobject_cast<const QComboBox *>(outputTable->cellWidget(row, StateColumn));
        const auto *duration =
            qobject_cast<const QDoubleSpinBox *>(outputTable->cellWidget(row, DurationColumn));
        text += QStringLiteral("_%1,%2,%3")
                    .arg(QLatin1String(outputWords[kind->currentIndex()].word),
                         QLatin1String(stateWords[state->currentIndex()].word))
                    .arg(qRound(duration->value() * 10));
    }
    return text;
}

void TagEntryEditor::addOutput()
{
    appendOutput(OutAction());
    outputTable->selectRow(outputTable->rowCount() - 1);
    updatePreview();
}

void TagEntryEditor::removeOutput()
{
    const int row = outputTable->currentRow();
    if (row < 0)
        return;
    outputTable->removeRow(row);
    updatePreview();
}

void TagEntryEditor::appendOutput(const OutAction &output)
{
    const int row = outputTable->rowCount();
    outputTable->insertRow(row);

    auto *kind = new QComboBox;
    int kindIndex = 1; // the parser's default, a red LED
    for (int i = 0; i < int(std::size(outputWords)); ++i) {
        kind->addItem(QLatin1String(outputWords[i].word));
        if (outputWords[i].kind == output.outKind && outputWords[i].number == output.outNumber)
            kindIndex = i;
    }
    kind->setCurrentIndex(kindIndex);

    auto *state = new QComboBox;
    int stateIndex = 0;
    for (int i = 0; i < int(std::size(stateWords)); ++i) {
        state->addItem(QLatin1String(stateWords[i].shown));
        if (stateWords[i].code == output.outState)
            stateIndex = i;
    }
    state->setCurrentIndex(stateIndex);

    // Only what one record carries: a duration byte pair, but 255 units at
    // most, and 0 would switch nothing on.
    auto *duration = new QDoubleSpinBox;
    duration->setDecimals(1);
    duration->setSingleStep(0.1);
    duration->setRange(MinDuration / 10.0, MaxDuration / 10.0);
    duration->setSuffix(QStringLiteral(" s"));
    duration->setValue(qBound<quint32>(MinDuration, output.outDuration, MaxDuration) / 10.0);

    outputTable->setCellWidget(row, KindColumn, kind);
    outputTable->setCellWidget(row, StateColumn, state);
    outputTable->setCellWidget(row, DurationColumn, duration);
    connect(kind, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TagEntryEditor::updatePreview);
    connect(state, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TagEntryEditor::updatePreview);
    connect(duration, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &TagEntryEditor::updatePreview);
}

void TagEntryEditor::updatePreview()
{
    const TagEntry shown = entry();
    const int index = editedUid.isEmpty() ? -1 : settings->indexOf(editedUid);
    const int number = index >= 0 ? index + 1 : settings->entries().size() + 1;
    iniPreview->setText(iniEntryLines(number, shown.uid, shown.action));

    const QByteArray frame = answerFrame(shown.action);
    framePreview->setText(frame.isEmpty()
                              ? tr("none")
                              : QString::fromLatin1(frame.toHex(' ').toUpper()) + QLatin1Char('\n')
                                  + outputsInWords(shown.action));

    QStringList notes;
    bool usable = true;
    if (shown.uid.isEmpty()) {
        notes.append(tr("An entry without a UID is not used."));
        usable = false;
    } else if (shown.uid != editedUid && settings->indexOf(shown.uid) >= 0) {
        notes.append(tr("Another entry has the UID %1: edit that one.").arg(shown.uid));
        usable = false;
    }
    if (shown.uid == QLatin1String("UNKNOWN"))
        notes.append(tr("UNKNOWN answers every tag that has no entry of its own."));
    if (textEdit->text().contains(QLatin1Char('_')))
        notes.append(tr("'_' ends the action text: what follows it is read as an output."));
    if (frame.isEmpty())
        notes.append(tr("An action without '_' has no outputs: the scanner gets no answer for this tag."));
    if (outputTable->rowCount() > OutputCommand::MaxRecords)
        notes.append(tr("Only the first %1 outputs fit into one command; the rest are ignored.")
                         .arg(OutputCommand::MaxRecords));
    if (!loadNote.isEmpty())
        notes.append(loadNote);
    reasons->setText(notes.join(QLatin1Char('\n')));
    removeButton->setEnabled(outputTable->rowCount() > 0);
    addButton->setEnabled(outputTable->rowCount() < OutputCommand::MaxRecords);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(usable);
}
