/*
 * Turns the filter fields that are set into a WHERE clause with ? placeholders and into the list
 * of values for them. The two are built apart and matched by position only, so where() and
 * values() must test the same fields in the same order. A caller puts the clause into its
 * statement and passes that to prepare(), which binds the values.
 */
#include "history/historyfilter.h"
#include "history/historydatabase.h"

#include <QSqlQuery>
#include <QStringList>

QString HistoryFilter::where(const HistoryDatabase &db, ActionMatch match) const
{
    const bool sqlite = db.location().isSQLite();
    QStringList terms;
    if (since.isValid())
        terms << QStringLiteral("time >= ?");
    // The end is exclusive, so adjoining periods share no row.
    if (until.isValid())
        terms << QStringLiteral("time < ?");
    if (!scannerId.isEmpty())
        terms << QStringLiteral("scanner_id = ?");
    if (!uid.isEmpty())
        terms << QStringLiteral("uid = ?");
    if (!result.isEmpty())
        terms << QStringLiteral("result = ?");
    // A plain search for the text: no LIKE, whose % and _ would need escaping.
    if (!actionContains.isEmpty()) {
        const QString contains = sqlite ? QStringLiteral("instr(%1, ?) > 0") : QStringLiteral("strpos(%1, ?) > 0");
        // Both forms hold one placeholder, so values() need not know which was chosen. For the
        // actions A, A, B the recursion gives A, B and then NULL, which stops it and matches no
        // search.
        if (match == ActionMatch::Scan) {
            terms << contains.arg(QStringLiteral("action"));
        } else {
            // The action texts come from the tag table, so there are few:
            // one index seek per distinct text lists them (a loose index
            // scan), and the matching rows are counted in the index.
            terms << QStringLiteral("action IN (WITH RECURSIVE actions(action_text) AS ("
                                    "SELECT min(action) FROM events UNION ALL "
                                    "SELECT (SELECT min(action) FROM events WHERE action > actions.action_text) "
                                    "FROM actions WHERE actions.action_text IS NOT NULL) "
                                    "SELECT action_text FROM actions WHERE %1)")
                         .arg(contains.arg(QStringLiteral("action_text")));
        }
    }
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QLatin1String(" AND "));
}

QVariantList HistoryFilter::values() const
{
    // Times are bound as the stored text, whose order is the order of time.
    QVariantList list;
    if (since.isValid())
        list << HistoryDatabase::storedTime(since);
    if (until.isValid())
        list << HistoryDatabase::storedTime(until);
    if (!scannerId.isEmpty())
        list << scannerId;
    if (!uid.isEmpty())
        list << uid;
    if (!result.isEmpty())
        list << result;
    if (!actionContains.isEmpty())
        list << actionContains;
    return list;
}

QString HistoryFilter::deleteSql(const HistoryDatabase &db) const
{
    // An empty filter gives no WHERE, and the statement then covers the whole table; isEmpty()
    // tells this case beforehand.
    return QStringLiteral("DELETE FROM events") + where(db, ActionMatch::Scan);
}

bool HistoryFilter::isEmpty() const
{
    // True exactly when where() returns an empty string.
    return !since.isValid() && !until.isValid() && scannerId.isEmpty() && uid.isEmpty() && actionContains.isEmpty()
        && result.isEmpty();
}

bool HistoryFilter::prepare(QSqlQuery &query, const QString &sql) const
{
    // The placeholders in `sql` must be those of where() and no others, since binding goes by
    // position.
    if (!query.prepare(sql))
        return false;
    for (const QVariant &value : values())
        query.addBindValue(value);
    return true;
}
