#ifndef HISTORYSCHEMA_H
#define HISTORYSCHEMA_H

#include <QStringList>

// The table `events`: its columns and indexes, each declared once with the
// schema version that added it (and dropped it), and rendered for SQLite or
// PostgreSQL as the steps that bring a history from one version to the next.
class HistorySchema
{
public:
    // The version that PRAGMA user_version (SQLite) or the table
    // schema_version (PostgreSQL) holds once the schema is current: the
    // newest of the declarations.
    static constexpr int Version = 4;

    // The statements that bring version `from` to from + 1: the columns it
    // adds (the table itself for version 1), the values it works out for
    // the rows there, the indexes it creates, then those it drops. Empty
    // from Version on.
    static QStringList migrationStep(int from, bool sqlite);
};

#endif // HISTORYSCHEMA_H
