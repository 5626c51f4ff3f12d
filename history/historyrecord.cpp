#include "history/historyrecord.h"
#include "history/historydatabase.h"
#include "stores/eventrecord.h"
#include "stores/scannerevent.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// The columns are NOT NULL: a null QString would bind as NULL.
QString notNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

QString errorOf(const QSqlError &error)
{
    // One line: libpq's texts span several.
    const QString text = error.text().simplified();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// A connection that a database server dropped is closed by then: Qt's
// PostgreSQL driver would add a warning line of its own to the writer's one
// message for a rollback there, and the server has ended the transaction.
void rollbackIfOpen(QSqlDatabase &db)
{
    if (db.isOpen())
        db.rollback();
}

} // namespace

bool applyChanges(HistoryDatabase &history, const QVector<HistoryChange> &changes, const QString &serverName,
                  QString &error)
{
    // An outcome whose row is in the same batch goes into that row.
    QHash<QByteArray, const ScannerEvent *> outcomes;
    for (const HistoryChange &change : changes) {
        if (change.kind == HistoryChange::AnswerOutcome && !change.event.key.isEmpty())
            outcomes.insert(change.event.key, &change.event);
    }
    QSet<QByteArray> inserted;

    QSqlDatabase db = history.database();
    if (!db.transaction()) {
        error = errorOf(db.lastError());
        return false;
    }
    QSqlQuery insert(db);
    QSqlQuery update(db);
    // The record's fields, then the history's own columns.
    QStringList columns;
    for (const EventField &field : EventFields)
        columns << QLatin1String(field.name);
    columns << QStringLiteral("answer_known") << QStringLiteral("event_key");
    QStringList placeholders;
    for (int i = 0; i < columns.size(); ++i)
        placeholders << QStringLiteral("?");
    // Both SQLite and PostgreSQL know this form of ignoring a duplicate key.
    if (!insert.prepare(QStringLiteral("INSERT INTO events (%1) VALUES (%2) ON CONFLICT DO NOTHING")
                            .arg(columns.join(QLatin1String(", ")), placeholders.join(QLatin1String(", "))))
        || !update.prepare(
            QStringLiteral("UPDATE events SET answer_sent = ?, answer_known = ?, result = ? WHERE event_key = ?"))) {
        error = errorOf(insert.lastError().isValid() ? insert.lastError() : update.lastError());
        rollbackIfOpen(db);
        return false;
    }
    const bool sqlite = history.location().isSQLite();
    // PostgreSQL's columns are BOOLEAN, SQLite's INTEGER.
    const auto flag = [sqlite](bool value) { return sqlite ? QVariant(value ? 1 : 0) : QVariant(value); };
    for (const HistoryChange &change : changes) {
        const ScannerEvent &event = change.event;
        const QVariant key = event.key.isEmpty() ? QVariant(QVariant::String)
                                                 : QVariant(QString::fromLatin1(event.key.toHex()));
        QSqlQuery *query = &insert;
        if (change.kind == HistoryChange::AnswerOutcome) {
            if (inserted.contains(event.key))
                continue;
            update.addBindValue(flag(event.answerSent));
            update.addBindValue(flag(true));
            update.addBindValue(QString(eventResultName(event.result)));
            update.addBindValue(key);
            query = &update;
        } else {
            const auto outcome = outcomes.constFind(event.key);
            const bool known = change.answerKnown || outcome != outcomes.constEnd();
            ScannerEvent row = event;
            if (outcome != outcomes.constEnd()) {
                row.answerSent = outcome.value()->answerSent;
                row.result = outcome.value()->result;
            }
            if (!row.received.isValid())
                row.received = QDateTime::currentDateTimeUtc();
            for (const EventField &field : EventFields) {
                const QVariant value
                    = field.id == EventField::Server ? QVariant(serverName) : eventValue(row, field.id);
                switch (field.kind) {
                case EventField::Moment:
                    insert.addBindValue(HistoryDatabase::storedTime(value.toDateTime()));
                    break;
                case EventField::Flag:
                    insert.addBindValue(flag(value.toBool()));
                    break;
                case EventField::Text:
                    insert.addBindValue(notNull(value.toString()));
                    break;
                case EventField::Count:
                    insert.addBindValue(value.toLongLong());
                    break;
                }
            }
            insert.addBindValue(flag(known));
            insert.addBindValue(key);
        }
        if (!query->exec()) {
            error = errorOf(query->lastError());
            insert.finish();
            update.finish();
            rollbackIfOpen(db);
            return false;
        }
        // A row that was there already takes its outcome by the update.
        if (query == &insert && !event.key.isEmpty() && insert.numRowsAffected() > 0)
            inserted.insert(event.key);
    }
    insert.finish();
    update.finish();
    if (!db.commit()) {
        error = errorOf(db.lastError());
        rollbackIfOpen(db);
        return false;
    }
    return true;
}

bool insertEvents(HistoryDatabase &history, const QVector<ScannerEvent> &events, const QString &serverName,
                  QString &error)
{
    QVector<HistoryChange> changes;
    changes.reserve(events.size());
    for (const ScannerEvent &event : events)
        changes.append(HistoryChange{HistoryChange::NewRow, true, event});
    return applyChanges(history, changes, serverName, error);
}
