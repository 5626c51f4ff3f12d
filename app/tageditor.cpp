/*
 * Lists the tag entries of the settings in a dialog and lets the user search, add, edit, delete,
 * undo, import and export them. The settings hold the data and the list is only a picture of it:
 * changes go to the settings, whose entriesChanged signal runs refresh(), which ends in filter()
 * and so in updateButtons(). Row n of the list stands for entry n of the settings; filtering hides
 * rows and never moves them. The buttons act on selectedUid(), while the entry editor reports back
 * through its accepted signal.
 */
#include "app/tageditor.h"
#include "app/tagentryeditor.h"
#include "host/tagcsv.h"
#include "host/tagentrytext.h"
#include "host/tagsettings.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The order has to match the header labels in the constructor and the cells array in refresh().
enum ListColumn { UidColumn, TextColumn, OutputsColumn, ColumnCount };
}

TagEditor::TagEditor(TagSettings *settings, QWidget *parent)
    : QDialog(parent),
      settings(settings),
      search(new QLineEdit(this)),
      list(new QTableWidget(0, ColumnCount, this)),
      addButton(new QPushButton(tr("Add…"), this)),
      editButton(new QPushButton(tr("Edit…"), this)),
      removeButton(new QPushButton(tr("Delete"), this)),
      testButton(new QPushButton(tr("Send a test event…"), this)),
      importButton(new QPushButton(tr("Import CSV…"), this)),
      exportButton(new QPushButton(tr("Export CSV…"), this)),
      removedLabel(new QLabel(this)),
      undoButton(new QPushButton(tr("Undo"), this)),
      entryEditor(new TagEntryEditor(settings, this))
{
    setWindowTitle(tr("Tags"));
    search->setPlaceholderText(tr("Search UID or action"));
    search->setClearButtonEnabled(true);
    list->setHorizontalHeaderLabels({tr("UID"), tr("Action text"), tr("Outputs")});
    list->verticalHeader()->hide();
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setWordWrap(false);
    // A long EPC keeps both ends in sight; every cell has its whole text as a tooltip.
    list->setTextElideMode(Qt::ElideMiddle);
    list->horizontalHeader()->setStretchLastSection(true);
    testButton->setToolTip(tr("Scan the selected UID through the running server, as a scanner would"));

    auto *close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto *side = new QVBoxLayout;
    for (QPushButton *button : {addButton, editButton, removeButton, testButton})
        side->addWidget(button);
    side->addSpacing(12);
    side->addWidget(importButton);
    side->addWidget(exportButton);
    side->addStretch();
    auto *row = new QHBoxLayout;
    row->addWidget(list);
    row->addLayout(side);
    auto *undoRow = new QHBoxLayout;
    undoRow->addWidget(removedLabel, 1);
    undoRow->addWidget(undoButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(search);
    layout->addLayout(row);
    layout->addLayout(undoRow);
    layout->addWidget(close);
    // The undo row stays out of sight until removeSelected() has something to offer.
    removedLabel->hide();
    undoButton->hide();

    // The entry editor waits on top of this list without blocking the
    // window: events keep coming in while the user types.
    entryEditor->setWindowModality(Qt::WindowModal);

    connect(search, &QLineEdit::textChanged, this, &TagEditor::filter);
    connect(addButton, &QPushButton::clicked, this, &TagEditor::addEntry);
    connect(editButton, &QPushButton::clicked, this, &TagEditor::editSelected);
    connect(removeButton, &QPushButton::clicked, this, &TagEditor::removeSelected);
    // The list knows only the UID, so its type is guessed here; the entry editor sends a type of
    // its own through the signal passed on below.
    connect(testButton, &QPushButton::clicked, this, [this] {
        const QString uid = selectedUid();
        if (!uid.isEmpty())
            emit testEventRequested(uid, guessedUidType(uid));
    });
    connect(importButton, &QPushButton::clicked, this, &TagEditor::chooseImport);
    connect(exportButton, &QPushButton::clicked, this, &TagEditor::chooseExport);
    connect(undoButton, &QPushButton::clicked, this, &TagEditor::undoRemoval);
    connect(list, &QTableWidget::itemActivated, this, &TagEditor::editSelected);
    connect(list, &QTableWidget::currentCellChanged, this, &TagEditor::updateButtons);
    // The Close button has the reject role, so a click arrives as rejected.
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(entryEditor, &QDialog::accepted, this, &TagEditor::entryAccepted);
    connect(entryEditor, &TagEntryEditor::testEventRequested, this, &TagEditor::testEventRequested);
    connect(settings, &TagSettings::entriesChanged, this, &TagEditor::refresh);
    resize(760, 420);
    // Comes last, since it fills the list, applies the filter and sets the buttons, which all have
    // to exist by now.
    refresh();
}

void TagEditor::showList()
{
    // show() alone does nothing for a dialog that is already open behind another window; the next
    // two calls bring it forward.
    show();
    raise();
    activateWindow();
}

// The list is shown first, as the editor is a child dialog on top of it. open() returns at once:
// the result comes later, through accepted, to entryAccepted().
void TagEditor::editUid(const QString &uid, const QString &uidType)
{
    showList();
    entryEditor->load(uid, uidType);
    entryEditor->open();
}

void TagEditor::refresh()
{
    // Remembered by UID and not by row, because an added or removed entry shifts the rows after
    // it.
    const QString selected = selectedUid();
    const QVector<TagEntry> &entries = settings->entries();
    list->setRowCount(entries.size());
    for (int row = 0; row < entries.size(); ++row) {
        const TagEntry &entry = entries.at(row);
        const QString cells[ColumnCount] = {entry.uid, actionText(entry.action), outputsInWords(entry.action)};
        for (int column = 0; column < ColumnCount; ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            // The text column shows the action in readable form, so its tooltip gives the action
            // as the settings hold it.
            item->setToolTip(column == TextColumn ? entry.action : cells[column]);
            // The table owns the item and deletes the one it replaces, so refilling the rows leaks
            // nothing.
            list->setItem(row, column, item);
        }
        if (entry.uid == selected)
            list->selectRow(row);
    }
    list->resizeColumnToContents(UidColumn);
    // The hidden flag belongs to the row's position and not to its entry, so it is worked out
    // again for the new contents.
    filter();
}

// A row shows when its UID, its action as written or its outputs in words
// hold the search text.
void TagEditor::filter()
{
    // Blanks around the text are dropped, so a search of spaces alone shows every row. Case does
    // not matter: "04a" finds the UID 04A1B2.
    const QString wanted = search->text().trimmed();
    const QVector<TagEntry> &entries = settings->entries();
    for (int row = 0; row < list->rowCount() && row < entries.size(); ++row) {
        const bool shown = wanted.isEmpty() || entries.at(row).uid.contains(wanted, Qt::CaseInsensitive)
            || entries.at(row).action.contains(wanted, Qt::CaseInsensitive)
            || list->item(row, OutputsColumn)->text().contains(wanted, Qt::CaseInsensitive);
        list->setRowHidden(row, !shown);
    }
    // A current row that the search has hidden is given up, so that Edit and Delete cannot act on
    // an entry out of sight.
    if (list->currentRow() >= 0 && list->isRowHidden(list->currentRow()))
        list->setCurrentCell(-1, -1);
    // Called directly as well as by currentCellChanged: after a refresh the same cell may be
    // current with another entry in it, and then no signal comes.
    updateButtons();
}

void TagEditor::updateButtons()
{
    const bool any = !selectedUid().isEmpty();
    editButton->setEnabled(any);
    removeButton->setEnabled(any);
    // The entry UNKNOWN can be edited and deleted like the others, but is not offered as a UID to
    // scan.
    testButton->setEnabled(any && selectedUid() != QLatin1String("UNKNOWN"));
}

QString TagEditor::selectedUid() const
{
    const int row = list->currentRow();
    // A hidden row counts as no selection, and so does a missing item; callers have to check for
    // an empty UID.
    const QTableWidgetItem *item = row >= 0 && !list->isRowHidden(row) ? list->item(row, UidColumn) : nullptr;
    return item ? item->text() : QString();
}

void TagEditor::addEntry()
{
    // The editor opens with no UID, on the same path as an edit.
    editUid(QString());
}

void TagEditor::editSelected()
{
    const QString uid = selectedUid();
    if (!uid.isEmpty())
        editUid(uid);
}

void TagEditor::removeSelected()
{
    const QString uid = selectedUid();
    // -1 covers both no selection and a UID that the settings do not have; either way nothing is
    // removed.
    const int index = uid.isEmpty() ? -1 : settings->indexOf(uid);
    if (index < 0)
        return;
    // Copied before the removal, while the index still points at this entry. The list works as a
    // stack that undoRemoval() takes from.
    removed.append(settings->entries().at(index));
    settings->removeEntry(uid);
    // The count is of removals not yet undone: with three in the stack it reads "and 2 before".
    removedLabel->setText(removed.size() == 1 ? tr("Deleted %1.").arg(uid)
                                              : tr("Deleted %1 (and %2 before).").arg(uid).arg(removed.size() - 1));
    removedLabel->show();
    undoButton->show();
}

// The entry comes back after the others: its lines take the next free number.
void TagEditor::undoRemoval()
{
    if (removed.isEmpty())
        return;
    // The latest removal comes back first. It leaves the stack even if its UID is in use again, so
    // the entry that now has the UID stays as it is and the next undo moves on to an older one.
    const TagEntry entry = removed.takeLast();
    if (settings->indexOf(entry.uid) >= 0) {
        removedLabel->setText(tr("Not restored: an entry has the UID %1 again.").arg(entry.uid));
    } else {
        // The empty text stands where entryAccepted() passes the previous UID: this entry replaces
        // no other.
        settings->setEntry(QString(), entry);
        removedLabel->setText(tr("Restored %1.").arg(entry.uid));
    }
    // Only the button goes when the stack is empty; the label stays to tell how the last undo
    // ended.
    undoButton->setVisible(!removed.isEmpty());
}

void TagEditor::entryAccepted()
{
    // The UID from before the edit goes along, as the user may have changed the UID itself.
    settings->setEntry(entryEditor->previousUid(), entryEditor->entry());
}

// Returns false only if the file cannot be opened, with the reason as the single report line.
// Refused lines are no failure: the accepted entries are added and the refusals are reported,
// followed by the notes.
bool TagEditor::importCsv(const QString &path, ImportReport &report)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report.lines = QStringList{tr("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString())};
        return false;
    }
    // The reader gets the present entries too, and only what it lists as taken reaches the
    // settings.
    const TagCsv::Import read = TagCsv::read(file.readAll(), settings->entries());
    settings->addEntries(read.taken);
    report.taken = read.taken.size();
    report.lines = read.refused + read.notes;
    return true;
}

bool TagEditor::exportCsv(const QString &path, QString &error) const
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place in commit(), so a failed export
    // leaves an existing file as it was. The steps run in this order and stop at the first that
    // fails.
    if (!file.open(QIODevice::WriteOnly) || file.write(TagCsv::written(settings->entries())) < 0
        || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

void TagEditor::chooseImport()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Import tags"), QString(),
                                                      tr("CSV files (*.csv);;All files (*)"));
    // The path is empty when the user cancels.
    if (path.isEmpty())
        return;
    ImportReport report;
    const bool read = importCsv(path, report);
    // A file that was read still gets the warning icon if there are lines to show: 5 entries taken
    // and 1 refused gives the count of 5 as the text and the refusal below it.
    auto *box = new QMessageBox(read && report.lines.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                                tr("Import tags"),
                                read ? tr("%n entries taken from %1.", nullptr, report.taken)
                                           .arg(QDir::toNativeSeparators(path))
                                     : report.lines.value(0),
                                QMessageBox::Ok, this);
    if (read && !report.lines.isEmpty())
        box->setInformativeText(report.lines.join(QLatin1Char('\n')));
    // open() does not wait for the answer, so the box outlives this method and has to delete
    // itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TagEditor::chooseExport()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Export tags"), QStringLiteral("tags.csv"),
                                                      tr("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    QString error;
    // Only a failure is reported; a finished export shows no message.
    if (!exportCsv(path, error))
        QMessageBox::warning(this, tr("Export tags"),
                             tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), error));
}
