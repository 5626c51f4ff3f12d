#include "app/tageditor.h"
#include "protocol/tagaction.h"
#include "app/tagentryeditor.h"
#include "host/tagentrytext.h"
#include "host/tagsettings.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
enum ListColumn { UidColumn, TextColumn, OutputsColumn, ColumnCount };
}

TagEditor::TagEditor(TagSettings *settings, QWidget *parent)
    : QDialog(parent),
      settings(settings),
      list(new QTableWidget(0, ColumnCount, this)),
      addButton(new QPushButton(tr("Add…"), this)),
      editButton(new QPushButton(tr("Edit…"), this)),
      removeButton(new QPushButton(tr("Delete"), this)),
      entryEditor(new TagEntryEditor(settings, this))
{
    setWindowTitle(tr("Tags"));
    list->setHorizontalHeaderLabels({tr("UID"), tr("Action text"), tr("Outputs")});
    list->verticalHeader()->hide();
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->horizontalHeader()->setStretchLastSection(true);

    auto *close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto *side = new QVBoxLayout;
    side->addWidget(addButton);
    side->addWidget(editButton);
    side->addWidget(removeButton);
    side->addStretch();
    auto *row = new QHBoxLayout;
    row->addWidget(list);
    row->addLayout(side);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(close);

    // The entry editor waits on top of this list without blocking the
    // window: events keep coming in while the user types.
    entryEditor->setWindowModality(Qt::WindowModal);

    connect(addButton, &QPushButton::clicked, this, &TagEditor::addEntry);
    connect(editButton, &QPushButton::clicked, this, &TagEditor::editSelected);
    connect(removeButton, &QPushButton::clicked, this, &TagEditor::removeSelected);
    connect(list, &QTableWidget::itemActivated, this, &TagEditor::editSelected);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(entryEditor, &QDialog::accepted, this, &TagEditor::entryAccepted);
    connect(settings, &TagSettings::entriesChanged, this, &TagEditor::refresh);
    resize(720, 400);
    refresh();
}

void TagEditor::editUid(const QString &uid)
{
    show();
    raise();
    activateWindow();
    entryEditor->load(uid);
    entryEditor->open();
}

void TagEditor::refresh()
{
    const QString selected = selectedUid();
    const QVector<TagEntry> &entries = settings->entries();
    list->setRowCount(entries.size());
    for (int row = 0; row < entries.size(); ++row) {
        const TagEntry &entry = entries.at(row);
        QString text = entry.action;
        QVector<OutAction> outputs;
        parseTagAction(entry.action, text, outputs);
        list->setItem(row, UidColumn, new QTableWidgetItem(entry.uid));
        list->setItem(row, TextColumn, new QTableWidgetItem(text));
        list->setItem(row, OutputsColumn, new QTableWidgetItem(outputsInWords(entry.action)));
        if (entry.uid == selected)
            list->selectRow(row);
    }
    const bool any = !entries.isEmpty();
    editButton->setEnabled(any);
    removeButton->setEnabled(any);
}

QString TagEditor::selectedUid() const
{
    const int row = list->currentRow();
    const QTableWidgetItem *item = row >= 0 ? list->item(row, UidColumn) : nullptr;
    return item ? item->text() : QString();
}

void TagEditor::addEntry()
{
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
    if (!uid.isEmpty())
        settings->removeEntry(uid);
}

void TagEditor::entryAccepted()
{
    settings->setEntry(entryEditor->previousUid(), entryEditor->entry());
}
