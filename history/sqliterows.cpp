/*
 * Borrows the sqlite3 handle out of an open QSqlDatabase and runs one statement on it through the
 * C API. prepare() compiles and binds, next() steps to a row, and utf8() or value() then read that
 * row's columns. The object owns the statement but not the connection, which must stay open as
 * long as the statement is in use. utf8() hands out SQLite's own buffer without a copy, while
 * value() builds a QVariant.
 */
#include "history/sqliterows.h"

#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

namespace {

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF):
// exactly the byte strings that pass through QString unchanged.
bool isValidUtf8(const unsigned char *text, int size)
{
    int i = 0;
    while (i < size) {
        const unsigned char lead = text[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The sequence's length, the least code point it may carry (shorter
        // forms are overlong) and the lead byte's bits of it.
        int length = 4;
        // These defaults fit a four-byte form. The branches replace them for two and three bytes
        // and refuse any other lead, such as a stray continuation byte 0x80.
        unsigned min = 0x10000;
        unsigned code = lead & 0x07;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            min = 0x80;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            min = 0x800;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) != 0xF0) {
            return false;
        }
        // A sequence cut off by the end of the field fails here, before the loop could read past
        // `size`.
        if (size - i < length)
            return false;
        for (int k = 1; k < length; ++k) {
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82, then
            // 0x20AC.
            code = (code << 6) | (text[i + k] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace

SqliteRows::~SqliteRows()
{
    sqlite3_finalize(statement);
}

bool SqliteRows::canRead(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return false;
    const QVariant handle = db.driver()->handle();
    // The type name must match before the cast, because another driver's handle holds a different
    // pointer type.
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
           && *static_cast<sqlite3 *const *>(handle.constData()) != nullptr;
}

bool SqliteRows::prepare(const QSqlDatabase &db, const QString &sql, const QVariantList &values, QString &error)
{
    if (!canRead(db)) {
        error = QStringLiteral("not an open SQLite connection");
        return false;
    }
    connection = *static_cast<sqlite3 *const *>(db.driver()->handle().constData());
    sqlite3_finalize(statement);
    // Cleared so that next() returns false, not stepping a finalized statement, when the object is
    // prepared again and fails early.
    statement = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(connection, text.constData(), text.size(), &statement, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(connection));
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        int bound = SQLITE_OK;
        const QVariant &value = values.at(i);
        if (value.type() == QVariant::LongLong || value.type() == QVariant::Int) {
            // SQLite numbers parameters from 1, the list from 0.
            bound = sqlite3_bind_int64(statement, i + 1, value.toLongLong());
        } else {
            // As text in UTF-16, as the QSQLITE driver binds a QString.
            const QString text = value.toString();
            // The size is in bytes, so three QChars give 6. SQLITE_TRANSIENT makes SQLite copy the
            // text, which is gone after this pass of the loop.
            bound = sqlite3_bind_text16(statement, i + 1, text.utf16(), text.size() * int(sizeof(QChar)),
                                        SQLITE_TRANSIENT);
        }
        if (bound != SQLITE_OK) {
            error = QString::fromUtf8(sqlite3_errmsg(connection));
            return false;
        }
    }
    return true;
}

bool SqliteRows::next()
{
    if (!statement)
        return false;
    const int result = sqlite3_step(statement);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE)
        failure = QString::fromUtf8(sqlite3_errmsg(connection));
    return false;
}

bool SqliteRows::utf8(int column, const char *&data, int &size) const
{
    if (sqlite3_column_type(statement, column) != SQLITE_TEXT)
        return false;
    const unsigned char *text = sqlite3_column_text(statement, column);
    // Asked for after the text, so it counts the bytes of the UTF-8 form. The pointer holds only
    // until the next step, the finalize or a conversion of this column.
    size = sqlite3_column_bytes(statement, column);
    if (!text || !isValidUtf8(text, size))
        return false;
    data = reinterpret_cast<const char *>(text);
    return true;
}

QVariant SqliteRows::value(int column) const
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                          sqlite3_column_bytes(statement, column));
    case SQLITE_NULL:
        return QVariant(QVariant::String);
    default:
        return QString(reinterpret_cast<const QChar *>(sqlite3_column_text16(statement, column)),
                       sqlite3_column_bytes16(statement, column) / int(sizeof(QChar)));
    }
}
