#include "history/historyschema.h"
#include "stores/eventrecord.h"

namespace {

struct Column
{
    enum Type : quint8 { RowId, Moment, Text, Flag, Integer };
    // A NOT NULL column that a later version adds needs a default for the
    // rows that are there already.
    enum Constraint : quint8 { Nullable, NotNull, NotNullDefaultTrue, NotNullDefault };

    const char *name;
    Type type;
    Constraint constraint;
    int since; // the schema version that added it
    int field = -1; // the record's field that it holds; -1: the history's own
    const char *defaultValue = nullptr; // NotNullDefault: an SQL literal both databases read alike
};

constexpr Column::Type typeOf(EventField::Kind kind)
{
    switch (kind) {
    case EventField::Moment:
        return Column::Moment;
    case EventField::Text:
        return Column::Text;
    case EventField::Flag:
        return Column::Flag;
    case EventField::Count:
        return Column::Integer;
    }
    return Column::Text;
}

// A field of the event record: its name and a type for its kind.
constexpr Column recordColumn(EventField::Id field, int since, const char *defaultValue = nullptr)
{
    return {EventFields[field].name, typeOf(EventFields[field].kind),
            defaultValue ? Column::NotNullDefault : Column::NotNull, since, field, defaultValue};
}

constexpr Column Columns[] = {
    {"id", Column::RowId, Column::NotNull, 1}, // the order of arrival
    recordColumn(EventField::Time, 1),
    recordColumn(EventField::Server, 1),
    recordColumn(EventField::Peer, 1),
    recordColumn(EventField::ScannerId, 1),
    recordColumn(EventField::UidType, 1),
    recordColumn(EventField::Uid, 1),
    recordColumn(EventField::Buttons, 1),
    recordColumn(EventField::Action, 1),
    recordColumn(EventField::Answer, 1),
    recordColumn(EventField::AnswerSent, 1),
    // A key per event lets a batch be written again (after a failure, from
    // the spool after a kill) without doubling a row; rows written before
    // have none. A row is stored before its answer goes out: answer_known
    // is 0 until whether it went out is written.
    {"event_key", Column::Text, Column::Nullable, 3},
    {"answer_known", Column::Flag, Column::NotNullDefaultTrue, 3},
    // Failed exchanges are rows too; the rows before them were answered,
    // or had no output, or their answer did not go out (see Backfills).
    recordColumn(EventField::Result, 4, "'answered'"),
    recordColumn(EventField::Detail, 4, "''"),
    recordColumn(EventField::Exchanges, 4, "1"),
};

// What a step works out for the rows that are there already, after its
// columns are added.
struct Backfill
{
    int since;
    const char *sqlite;
    const char *postgres;
};

constexpr Backfill Backfills[] = {
    {4, "UPDATE events SET result = 'no_output' WHERE answer = ''",
     "UPDATE events SET result = 'no_output' WHERE answer = ''"},
    // A row whose outcome a kill left unknown stays `answered`, as a new one would.
    {4, "UPDATE events SET result = 'not_sent' WHERE answer <> '' AND answer_sent = 0 AND answer_known = 1",
     "UPDATE events SET result = 'not_sent' WHERE answer <> '' AND NOT answer_sent AND answer_known"},
};

struct Index
{
    const char *name;
    const char *columns;
    bool unique;
    int since;
    int droppedIn = 0; // 0: still there
};

constexpr Index Indexes[] = {
    {"events_time", "time", false, 1},
    {"events_uid", "uid", false, 1},
    {"events_scanner_id", "scanner_id", false, 1, 2},
    // The view's filters on 1,000,000 rows: a scanner's rows read in time
    // order from the index; the few distinct action texts found from an
    // index on action, so "action contains" counts without reading rows.
    // events_scanner_time serves every query of events_scanner_id.
    {"events_scanner_time", "scanner_id, time", false, 2},
    {"events_action", "action", false, 2},
    {"events_key", "event_key", true, 3},
};

constexpr bool eachFieldHasOneColumn()
{
    for (int field = 0; field < EventFieldCount; ++field) {
        int columns = 0;
        for (const Column &column : Columns)
            columns += column.field == field ? 1 : 0;
        if (columns != 1)
            return false;
    }
    return true;
}
static_assert(eachFieldHasOneColumn(),
              "every field of the event record needs its column, with the schema version that adds it");

constexpr int newestVersion()
{
    int newest = 0;
    for (const Column &column : Columns)
        newest = column.since > newest ? column.since : newest;
    for (const Index &index : Indexes) {
        newest = index.since > newest ? index.since : newest;
        newest = index.droppedIn > newest ? index.droppedIn : newest;
    }
    return newest;
}
static_assert(newestVersion() == HistorySchema::Version,
              "HistorySchema::Version is the newest declaration's");

QString definition(const Column &column, bool sqlite)
{
    QString type;
    switch (column.type) {
    case Column::RowId:
        return QStringLiteral("%1 %2").arg(QLatin1String(column.name),
                                           sqlite ? QStringLiteral("INTEGER PRIMARY KEY")
                                                  : QStringLiteral("BIGSERIAL PRIMARY KEY"));
    case Column::Moment:
        type = sqlite ? QStringLiteral("TEXT") : QStringLiteral("TIMESTAMP(3)");
        break;
    case Column::Text:
        type = QStringLiteral("TEXT");
        break;
    case Column::Flag:
        type = sqlite ? QStringLiteral("INTEGER") : QStringLiteral("BOOLEAN");
        break;
    case Column::Integer:
        type = QStringLiteral("INTEGER");
        break;
    }
    QString text = QLatin1String(column.name) + QLatin1Char(' ') + type;
    if (column.constraint != Column::Nullable)
        text += QStringLiteral(" NOT NULL");
    if (column.constraint == Column::NotNullDefaultTrue)
        text += sqlite ? QStringLiteral(" DEFAULT 1") : QStringLiteral(" DEFAULT TRUE");
    if (column.constraint == Column::NotNullDefault)
        text += QStringLiteral(" DEFAULT ") + QLatin1String(column.defaultValue);
    return text;
}

} // namespace

QStringList HistorySchema::migrationStep(int from, bool sqlite)
{
    const int to = from + 1;
    QStringList statements;
    if (to == 1) {
        QStringList columns;
        for (const Column &column : Columns) {
            if (column.since == 1)
                columns << definition(column, sqlite);
        }
        statements
            << QStringLiteral("CREATE TABLE IF NOT EXISTS events (%1)").arg(columns.join(QLatin1Char(',')));
    } else {
        for (const Column &column : Columns) {
            if (column.since == to)
                statements << QStringLiteral("ALTER TABLE events ADD COLUMN ") + definition(column, sqlite);
        }
    }
    for (const Backfill &backfill : Backfills) {
        if (backfill.since == to)
            statements << QLatin1String(sqlite ? backfill.sqlite : backfill.postgres);
    }
    for (const Index &index : Indexes) {
        if (index.since == to) {
            statements << QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON events (%3)")
                              .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(),
                                   QLatin1String(index.name), QLatin1String(index.columns));
        }
    }
    for (const Index &index : Indexes) {
        if (index.droppedIn == to)
            statements << QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index.name));
    }
    return statements;
}
