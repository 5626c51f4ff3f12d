#include "app/tagentryeditor.h"
#include "protocol/tagaction.h"
#include "host/tagentrytext.h"
#include "host/tagsettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// These are the column numbers of outputTable, so their order has to match the header labels set
// in the constructor.
enum OutputColumn { KindColumn, StateColumn, DurationColumn };

// What a duration field lets one type: more than an output lasts, so that
// "30" shows as 30 s and is refused, instead of stopping at "3".
constexpr double TypableSeconds = 999.9;

const UidType typeChoices[] = {UidType::Epc, UidType::EpcWithTid, UidType::Barcode};

} // namespace

TagEntryEditor::TagEntryEditor(const TagSettings *settings, QWidget *parent)
    : QDialog(parent),
      settings(settings),
      uidEdit(new QLineEdit(this)),
      typeBox(new QComboBox(this)),
      uidWarning(new QLabel(this)),
      textEdit(new QLineEdit(this)),
      outputTable(new QTableWidget(0, 3, this)),
      addButton(new QPushButton(tr("Add output"), this)),
      removeButton(new QPushButton(tr("Remove output"), this)),
      iniPreview(new QPlainTextEdit(this)),
      framePreview(new QLabel(this)),
      reasons(new QLabel(this)),
      buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)),
      testButton(nullptr)
{
    setWindowTitle(tr("Tag entry"));
    uidEdit->setPlaceholderText(tr("An EPC in hex, a barcode, or UNKNOWN"));
    for (const UidType type : typeChoices)
        typeBox->addItem(uidTypeName(type), int(type));
    typeBox->setToolTip(tr("The type of tag: an EPC is shown in upper-case hex, a barcode as "
                           "scanned, without blanks"));
    uidWarning->setStyleSheet(QStringLiteral("color: #b00000"));
    uidWarning->setWordWrap(true);
    uidWarning->hide();
    outputTable->setHorizontalHeaderLabels({tr("Output"), tr("State"), tr("Duration")});
    outputTable->verticalHeader()->hide();
    outputTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    outputTable->setSelectionMode(QAbstractItemView::SingleSelection);
    outputTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The file has one line per key: the preview never wraps one.
    iniPreview->setReadOnly(true);
    iniPreview->setLineWrapMode(QPlainTextEdit::NoWrap);
    iniPreview->setFont(QFont(QStringLiteral("monospace")));
    iniPreview->setFixedHeight(QFontMetrics(iniPreview->font()).lineSpacing() * 4);
    for (QLabel *label : {framePreview, reasons}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
    }
    framePreview->setFont(QFont(QStringLiteral("monospace")));
    testButton = buttons->addButton(tr("Send a test event…"), QDialogButtonBox::ActionRole);
    testButton->setToolTip(tr("Scan this UID through the running server, as a scanner would"));

    auto *uidRow = new QHBoxLayout;
    uidRow->addWidget(uidEdit, 1);
    uidRow->addWidget(typeBox);
    auto *outputButtons = new QHBoxLayout;
    outputButtons->addWidget(addButton);
    outputButtons->addWidget(removeButton);
    outputButtons->addStretch();

    auto *form = new QFormLayout;
    form->addRow(tr("UID"), uidRow);
    form->addRow(QString(), uidWarning);
    form->addRow(tr("Action text"), textEdit);
    form->addRow(tr("Outputs"), outputTable);
    form->addRow(QString(), outputButtons);
    form->addRow(tr("In the INI file"), iniPreview);
    form->addRow(tr("Frame to the scanner"), framePreview);
    form->addRow(tr("Note"), reasons);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(uidEdit, &QLineEdit::textChanged, this, &TagEntryEditor::uidTyped);
    connect(typeBox, QOverload<int>::of(&QComboBox::activated), this, [this] { typeChosen = true; });
    connect(typeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TagEntryEditor::updatePreview);
    connect(textEdit, &QLineEdit::textChanged, this, &TagEntryEditor::updatePreview);
    connect(addButton, &QPushButton::clicked, this, &TagEntryEditor::addOutput);
    connect(removeButton, &QPushButton::clicked, this, &TagEntryEditor::removeOutput);
    connect(testButton, &QPushButton::clicked, this,
            [this] { emit testEventRequested(entry().uid, uidType()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(600, 520);
}

void TagEntryEditor::load(const QString &uid, const QString &uidType)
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
    const QSignalBlocker typeBlock(typeBox);
    const QSignalBlocker textBlock(textEdit);
    uidEdit->setText(uid);
    // An "Unknown" type reads as hex, as an EPC does.
    typeChosen = !uidType.isEmpty();
    setUidType(typeChosen ? uidTypeFromName(uidType, UidType::Epc) : guessedUidType(uid));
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

UidType TagEntryEditor::uidType() const
{
    return UidType(typeBox->currentData().toInt());
}

void TagEntryEditor::setUidType(UidType type)
{
    if (type == UidType::Other)
        type = UidType::Epc;
    typeBox->setCurrentIndex(typeBox->findData(int(type)));
}

TagEntry TagEntryEditor::entry() const
{
    return {entryUid(uidType(), uidEdit->text()), action()};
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
                    .arg(QLatin1String(outputWords().at(kind->currentIndex()).word),
                         QLatin1String(stateWords().at(state->currentIndex()).word))
                    .arg(qRound(duration->value() * 10));
    }
    return text;
}

void TagEntryEditor::uidTyped()
{
    if (!typeChosen) {
        const QSignalBlocker typeBlock(typeBox);
        setUidType(guessedUidType(uidEdit->text()));
    }
    updatePreview();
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
    // Removing a row sends none of the connected signals, so the preview has to be refreshed here.
    updatePreview();
}

void TagEntryEditor::appendOutput(const OutAction &output)
{
    const int row = outputTable->rowCount();
    outputTable->insertRow(row);

    auto *kind = new QComboBox;
    int kindIndex = 1; // the parser's default, a red LED
    for (int i = 0; i < outputWords().size(); ++i) {
        const OutputWord &word = outputWords().at(i);
        kind->addItem(QLatin1String(word.word));
        if (word.kind == output.outKind && word.number == output.outNumber)
            kindIndex = i;
    }
    kind->setCurrentIndex(kindIndex);

    auto *state = new QComboBox;
    int stateIndex = 0;
    for (int i = 0; i < stateWords().size(); ++i) {
        state->addItem(QLatin1String(stateWords().at(i).shown));
        if (stateWords().at(i).code == output.outState)
            stateIndex = i;
    }
    state->setCurrentIndex(stateIndex);

    // The action gives a duration in tenths of a second; the field shows
    // seconds, and takes more than an output lasts so that updatePreview()
    // can refuse it in words.
    auto *duration = new QDoubleSpinBox;
    duration->setDecimals(1);
    duration->setSingleStep(0.1);
    duration->setRange(0.0, TypableSeconds);
    duration->setSuffix(QStringLiteral(" s"));
    duration->setToolTip(tr("%1 s to %2 s in steps of 0.1 s: the action gives tenths of a second, "
                            "%3 to %4")
                             .arg(MinDuration / 10.0, 0, 'f', 1)
                             .arg(MaxDuration / 10.0, 0, 'f', 1)
                             .arg(MinDuration)
                             .arg(MaxDuration));
    duration->setValue(output.outDuration / 10.0);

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
    iniPreview->setPlainText(iniEntryLines(number, shown.uid, shown.action));

    const QByteArray frame = answerFrame(shown.action);
    framePreview->setText(frame.isEmpty() ? tr("none")
                                          : QString::fromLatin1(frame.toHex(' ').toUpper())
                                  + QLatin1Char('\n') + outputsInUnbrokenWords(shown.action));

    const QString uidProblem = entryUidProblem(uidType(), uidEdit->text());
    uidWarning->setText(uidProblem);
    uidWarning->setVisible(!uidProblem.isEmpty());
    bool usable = uidProblem.isEmpty();
    testButton->setEnabled(usable && shown.uid != QLatin1String("UNKNOWN"));

    QStringList notes;
    if (usable && shown.uid != editedUid && settings->indexOf(shown.uid) >= 0) {
        notes.append(tr("Another entry has the UID %1: edit that one.").arg(shown.uid));
        usable = false;
    }
    for (int row = 0; row < outputTable->rowCount(); ++row) {
        const auto *duration =
            qobject_cast<const QDoubleSpinBox *>(outputTable->cellWidget(row, DurationColumn));
        const int tenths = qRound(duration->value() * 10);
        if (tenths < int(MinDuration) || tenths > int(MaxDuration)) {
            notes.append(tr("Output %1 cannot last %2 s: an output lasts %3 s to %4 s.")
                             .arg(row + 1)
                             .arg(duration->value(), 0, 'f', 1)
                             .arg(MinDuration / 10.0, 0, 'f', 1)
                             .arg(MaxDuration / 10.0, 0, 'f', 1));
            usable = false;
        }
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
