#include "app/historyview.h"
#include "history/historydatabase.h"
#include "history/historyexport.h"
#include "history/historyrows.h"
#include "runtime/outputfile.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// Starts disabled, as the check box beside it starts unticked; the constructor ties the two
// together.
QDateTimeEdit *timeEdit(const QDateTime &initial, QWidget *parent)
{
    auto *edit = new QDateTimeEdit(initial, parent);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    edit->setCalendarPopup(true);
    edit->setEnabled(false);
    return edit;
}

// Columns wider than this many average characters start cut; the user can
// still widen them. None starts narrower than the other number, even when
// its label is cut then.
constexpr int WidestColumnChars = 48;
constexpr int NarrowestColumnChars = 5;
// A refresh for new rows runs a query of the whole filter: once a second is
// live enough, and leaves the database to the writer.
constexpr int LiveRefreshMs = 1000;

bool sameFilter(const HistoryFilter &a, const HistoryFilter &b)
{
    return a.since == b.since && a.until == b.until && a.scannerId == b.scannerId && a.uid == b.uid
        && a.actionContains == b.actionContains;
}

// Fits `widths` into `room`: the columns below an equal share of what the
// fixed ones leave keep their width, the others get that share, but no
// less than `minimum` where the room allows it.
void shareRoom(QVector<int> &widths, int minimum, const QVector<bool> &fixed, int room)
{
    QVector<int> flexible;
    for (int column = 0; column < widths.size(); ++column) {
        if (fixed.at(column))
            room -= widths.at(column);
        else
            flexible.append(column);
    }
    std::sort(flexible.begin(), flexible.end(), [&widths](int a, int b) { return widths.at(a) < widths.at(b); });
    // A wide font or many columns: the minimum gives way, so that all of
    // them stay in view.
    if (!flexible.isEmpty())
        minimum = qMin(minimum, qMax(room, 0) / flexible.size());
    int left = flexible.size();
    for (const int column : qAsConst(flexible)) {
        const int share = qMax(room, 0) / left;
        if (widths.at(column) > share)
            widths[column] = qMax(share, minimum);
        room -= widths.at(column);
        --left;
    }
}

} // namespace

HistoryView::HistoryView(const HistoryLocation &where, QWidget *parent)
    : QDialog(parent),
      location(where),
      sinceCheck(new QCheckBox(tr("From"), this)),
      sinceEdit(timeEdit(QDateTime(QDate::currentDate(), QTime(0, 0)), this)),
      untilCheck(new QCheckBox(tr("Before"), this)),
      untilEdit(timeEdit(QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)), this)),
      scannerEdit(new QLineEdit(this)),
      uidEdit(new QLineEdit(this)),
      actionEdit(new QLineEdit(this)),
      applyButton(new QPushButton(tr("Apply"), this)),
      exportButton(new QPushButton(tr("Export as CSV…"), this)),
      table(new QTableView(this)),
      model(new HistoryTableModel(this)),
      summary(new QLabel(this)),
      liveTimer(new QTimer(this))
{
    setWindowTitle(tr("History — %1").arg(location.displayName()));
    resize(1100, 560);

    scannerEdit->setPlaceholderText(tr("any"));
    uidEdit->setPlaceholderText(tr("any"));
    // The database compares the text as written: SQLite's and PostgreSQL's
    // rules for other cases differ beyond ASCII.
    actionEdit->setPlaceholderText(tr("any text (case-sensitive)"));
    actionEdit->setToolTip(tr("A part of the action text, in the same case: \"ok\" does not find \"Ok\""));
    auto *times = new QHBoxLayout;
    times->addWidget(sinceCheck);
    times->addWidget(sinceEdit);
    times->addWidget(untilCheck);
    times->addWidget(untilEdit);
    times->addStretch();
    auto *filters = new QFormLayout;
    filters->addRow(tr("Time (local)"), times);
    filters->addRow(tr("Scanner-ID is"), scannerEdit);
    filters->addRow(tr("UID is"), uidEdit);
    filters->addRow(tr("Action contains"), actionEdit);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(summary, 1);
    buttons->addWidget(applyButton);
    buttons->addWidget(exportButton);

    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    // The header's indicator says the order; the database sorts.
    QHeaderView *header = table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(EventField::Time, Qt::DescendingOrder);
    header->setStretchLastSection(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(table, 1);
    layout->addLayout(buttons);

    connect(sinceCheck, &QCheckBox::toggled, sinceEdit, &QWidget::setEnabled);
    connect(untilCheck, &QCheckBox::toggled, untilEdit, &QWidget::setEnabled);
    connect(applyButton, &QPushButton::clicked, this, &HistoryView::refresh);
    for (QLineEdit *edit : {scannerEdit, uidEdit, actionEdit})
        connect(edit, &QLineEdit::returnPressed, this, &HistoryView::refresh);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &HistoryView::refresh);
    connect(exportButton, &QPushButton::clicked, this, &HistoryView::exportAsked);
    applyButton->setDefault(true);
    liveTimer->setSingleShot(true);
    liveTimer->setInterval(LiveRefreshMs);
    connect(liveTimer, &QTimer::timeout, this, &HistoryView::refreshLive);
}

// `database` is destroyed before the QObject base deletes the child widgets and the model, so the
// model has to let go of its query here.
HistoryView::~HistoryView()
{
    // The model's query uses the connection that `database` removes.
    model->clear();
}

HistoryFilter HistoryView::filter() const
{
    HistoryFilter result;
    // The fields show the wall clock; an hour that a clock change skips or
    // repeats is read as the tool reads its options.
    if (sinceCheck->isChecked())
        result.since = localHistoryTime(sinceEdit->date(), sinceEdit->time());
    if (untilCheck->isChecked())
        result.until = localHistoryTime(untilEdit->date(), untilEdit->time());
    result.scannerId = scannerEdit->text().trimmed();
    result.uid = uidEdit->text().trimmed();
    // Passed on as typed, unlike the two IDs above: blanks can be part of the text looked for.
    result.actionContains = actionEdit->text();
    return result;
}

HistoryOrder HistoryView::order() const
{
    const QHeaderView *header = table->horizontalHeader();
    const int section = header->sortIndicatorSection();
    HistoryOrder order;
    order.field = section >= 0 && section < EventFieldCount ? section : int(EventField::Time);
    order.descending = header->sortIndicatorOrder() == Qt::DescendingOrder;
    return order;
}

// Keeps a connection that is already open. On failure the reason is left in `summary`, where
// exportCsv() picks it up.
bool HistoryView::openDatabase()
{
    if (database && database->isOpen())
        return true;
    if (location.isSQLite() && !QFileInfo::exists(location.filePath)) {
        summary->setText(tr("No history yet at %1").arg(location.displayName()));
        return false;
    }
    model->clear();
    // The object's address in the name keeps the connections of two open views apart.
    database = std::make_unique<HistoryDatabase>(location, QStringLiteral("ovd-history-view-%1").arg(quintptr(this), 0, 16));
    QString error;
    if (database->open(error) != HistoryDatabase::Opened) {
        summary->setText(tr("Cannot open %1: %2").arg(location.displayName(), error));
        database.reset();
        return false;
    }
    return true;
}

void HistoryView::showAndRefresh()
{
    show();
    raise();
    activateWindow();
    refresh();
}

void HistoryView::refresh()
{
    if (!openDatabase())
        return;
    HistoryQuery query(*database, filter());
    QString error;
    const qint64 total = query.count(error);
    auto rows = std::make_unique<HistoryRows>();
    if (!query.select(order(), -1, 0, *rows, error, HistoryQuery::BetweenOtherStatements)) {
        summary->setText(tr("Cannot read the history: %1").arg(error));
        // A lost server needs a new connection on the next try; the model
        // lets go of the old one first.
        model->clear();
        database.reset();
        return;
    }
    // The model reads rows as the view scrolls, not all at once.
    model->setRows(std::move(rows));
    shownFilter = filter();
    summary->setText(total < 0 ? QString() : tr("%n event(s)", nullptr, int(qMin<qint64>(total, INT_MAX))));
    if (!columnsSized && model->rowCount() > 0)
        sizeColumns();
}

void HistoryView::noteNewEvents()
{
    if (isVisible() && !liveTimer->isActive())
        liveTimer->start();
}

bool HistoryView::filterEdited() const
{
    return !sameFilter(filter(), shownFilter);
}

void HistoryView::refreshLive()
{
    if (!isVisible())
        return;
    // Someone typing a filter keeps the rows that the last one chose; the
    // new rows come once it is applied.
    if (filterEdited()) {
        liveTimer->start();
        return;
    }
    const int scrolled = table->verticalScrollBar()->value();
    refresh();
    table->verticalScrollBar()->setValue(scrolled);
}

void HistoryView::sizeColumns()
{
    // Once, from the first rows shown: later the widths are the user's.
    columnsSized = true;
    table->resizeColumnsToContents();
    const int widest = table->fontMetrics().averageCharWidth() * WidestColumnChars;
    const int narrowest = table->fontMetrics().averageCharWidth() * NarrowestColumnChars;
    QHeaderView *header = table->horizontalHeader();
    QVector<int> widths;
    QVector<bool> fixed;
    for (int column = 0; column < header->count(); ++column) {
        widths.append(qMin(header->sectionSize(column), widest));
        // The time and the peer are read whole or not at all.
        fixed.append(column == EventField::Time || column == EventField::Peer);
    }
    // Every column in view at the size the window opens with, the last
    // ones (action, answer, sent) too.
    if (layout())
        layout()->activate();
    shareRoom(widths, narrowest, fixed, table->viewport()->width());
    // The header's own minimum follows the font and would undo a share.
    header->setMinimumSectionSize(qMin(header->minimumSectionSize(), table->fontMetrics().averageCharWidth() * 2));
    for (int column = 0; column < header->count(); ++column)
        header->resizeSection(column, widths.at(column));
}

bool HistoryView::exportCsv(const QString &path, QString &error)
{
    if (!openDatabase()) {
        error = summary->text();
        return false;
    }
    OutputFile out(path);
    if (location.isSQLite()) {
        out.refuse({location.filePath, location.filePath + QStringLiteral("-wal"),
                    location.filePath + QStringLiteral("-shm")},
                   tr("the history being shown"));
    }
    HistoryRows rows;
    return out.open(error) && HistoryQuery(*database, filter()).select(order(), -1, 0, rows, error)
        && HistoryExport::write(rows, HistoryExport::Csv, out.device(), error) >= 0 && out.commit(error);
}

void HistoryView::exportAsked()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Export as CSV"), QStringLiteral("events.csv"),
                                                      tr("CSV files (*.csv)"));
    // An empty path means that the user cancelled the dialog.
    if (path.isEmpty())
        return;
    QString error;
    if (!exportCsv(path, error))
        QMessageBox::warning(this, tr("Export failed"), tr("Cannot write %1: %2").arg(path, error));
}
