#include "historyrecord.h"
#include "historydatabase.h"
#include "scannerevent.h"

#include <QSqlError>
#include <QSqlQuery>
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

bool insertEvents(HistoryDatabase &history, const QVector<ScannerEvent> &events, const QString &serverName,
                  QString &error)
{
    QSqlDatabase db = history.database();
    if (!db.transaction()) {
        error = errorOf(db.lastError());
        return false;
    }
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral(
            "INSERT INTO events (time, server, peer, scanner_id, uid_type, uid, buttons, action,"
            " answer, answer_sent) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))) {
        error = errorOf(query.lastError());
        rollbackIfOpen(db);
        return false;
    }
    for (const ScannerEvent &event : events) {
        const QDateTime received = event.received.isValid() ? event.received : QDateTime::currentDateTimeUtc();
        query.addBindValue(HistoryDatabase::storedTime(received));
        query.addBindValue(serverName);
        query.addBindValue(notNull(peerText(event)));
        query.addBindValue(notNull(event.scannerId));
        query.addBindValue(notNull(event.uidType));
        query.addBindValue(notNull(event.uid));
        query.addBindValue(notNull(event.buttons.trimmed()));
        query.addBindValue(notNull(event.actionText));
        query.addBindValue(notNull(QString::fromLatin1(event.answer.toHex().toUpper())));
        query.addBindValue(event.answerSent);
        if (!query.exec()) {
            error = errorOf(query.lastError());
            query.finish();
            rollbackIfOpen(db);
            return false;
        }
    }
    query.finish();
    if (!db.commit()) {
        error = errorOf(db.lastError());
        rollbackIfOpen(db);
        return false;
    }
    return true;
}

