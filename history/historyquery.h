#ifndef HISTORYQUERY_H
#define HISTORYQUERY_H

#include "history/historyfilter.h"
#include "stores/eventrecord.h"

#include <QString>
#include <QVariantList>
#include <QVector>

class HistoryDatabase;
class HistoryRows;

// The order of a query's rows: by a field of the event record, ties in the
// order of arrival, or by arrival alone.
struct HistoryOrder
{
    static constexpr int Arrival = -1;

    int field = EventField::Time; // an EventField::Id, or Arrival
    bool descending = false;

    static HistoryOrder oldestFirst() { return {EventField::Time, false}; }
    static HistoryOrder newestFirst() { return {EventField::Time, true}; }
};

// One page of rows and how many there are on all pages together.
struct HistoryPage
{
    qint64 total = -1;
    // Each row: the fields of the event record in their order, as the
    // database gives them (the time as stored, "yyyy-MM-dd HH:mm:ss.zzz" UTC).
    QVector<QVariantList> rows;
};

// The rows of the history that a filter chooses, in an order, all of them
// or a page, and how many there are: the one query of every reader (the
// window's view, the tool, a web interface). It runs on the connection of
// `db`, so it belongs to the thread that opened that connection; a thread
// of its own opens a HistoryDatabase of its own.
class HistoryQuery
{
public:
    // How the caller reads the rows of select(): all of them before its
    // next statement on the connection, or some now and more later, with
    // other statements in between (a view that reads as it scrolls). In the
    // second case PostgreSQL's client holds every row from the start.
    enum Reading { ToTheEnd, BetweenOtherStatements };

    HistoryQuery(const HistoryDatabase &db, const HistoryFilter &filter);

    // The rows that the filter chooses; -1 with the reason in `error`. A
    // count of a few lets select() find an action text through its index.
    qint64 count(QString &error);

    // Starts `rows` at row `offset` of the order (from 0) with at most
    // `limit` rows, all of them when `limit` is negative; each row holds
    // the fields of the event record in their order. False with the reason
    // in `error`.
    bool select(const HistoryOrder &order, qint64 limit, qint64 offset, HistoryRows &rows, QString &error,
                Reading reading = ToTheEnd);

    // count() and the rows of one page, read whole.
    bool page(const HistoryOrder &order, qint64 limit, qint64 offset, HistoryPage &page, QString &error);

private:
    QString selectSql(const HistoryOrder &order, qint64 limit, qint64 offset, QVariantList &values) const;

    const HistoryDatabase &db;
    const HistoryFilter filter;
    qint64 counted = -1;
};

#endif // HISTORYQUERY_H
