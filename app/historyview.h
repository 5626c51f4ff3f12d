#ifndef HISTORYVIEW_H
#define HISTORYVIEW_H

#include "history/historyfilter.h"
#include "history/historylocation.h"
#include "history/historyquery.h"
#include "history/historytablemodel.h"

#include <QDialog>
#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;
QT_END_NAMESPACE

class HistoryDatabase;

// The event history in a window of its own: filters by time range, scanner
// ID, UID and a part of the action text, which run in the database (a query
// with bound values, read a page at a time), sorting by any column (newest
// first at the start), rows that come in while it shows, and
// "Export as CSV…" of what the filter shows. Reads through a connection of
// its own; the writer's thread is never touched.
class HistoryView : public QDialog
{
    Q_OBJECT

public:
    explicit HistoryView(const HistoryLocation &location, QWidget *parent = nullptr);
    ~HistoryView() override;

    // The filter as the fields give it now.
    HistoryFilter filter() const;
    // Writes the rows of the current filter and order as CSV; false with
    // the reason in `error`.
    bool exportCsv(const QString &path, QString &error);

public slots:
    // Shows the window and runs the query again, so that new events show.
    void showAndRefresh();
    void refresh();
    // The server handled events: while the window shows and no filter is
    // being changed, the query runs again, at most once a second.
    void noteNewEvents();

private slots:
    void exportAsked();

private:
    friend class TestHistoryView;

    bool openDatabase();
    HistoryOrder order() const;
    void sizeColumns();
    void refreshLive();
    // Whether the fields say something other than the rows shown.
    bool filterEdited() const;

    const HistoryLocation location;
    std::unique_ptr<HistoryDatabase> database;
    QCheckBox *sinceCheck;
    QDateTimeEdit *sinceEdit;
    QCheckBox *untilCheck;
    QDateTimeEdit *untilEdit;
    QLineEdit *scannerEdit;
    QLineEdit *uidEdit;
    QLineEdit *actionEdit;
    QPushButton *applyButton;
    QPushButton *exportButton;
    QTableView *table;
    HistoryTableModel *model;
    QLabel *summary;
    QTimer *liveTimer;
    HistoryFilter shownFilter;
    bool columnsSized = false;
};

#endif // HISTORYVIEW_H
