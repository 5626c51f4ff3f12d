#ifndef HISTORYSETTINGS_H
#define HISTORYSETTINGS_H

#include "runtime/inidocument.h"
#include "runtime/settingdeclaration.h"

#include <QString>
#include <QVector>

// [History]: where handled events are kept. Only read, never written: the
// file keeps the lines people wrote, and a password stays where it was put.
struct HistorySettings
{
    // A hundred years: beyond that a number of days is a typing error.
    static constexpr int MaxKeepDays = 36500;

    bool enabled = true;
    QString driver = QStringLiteral("QSQLITE"); // or QPSQL
    QString file;       // empty: events.sqlite next to the INI; relative: to the INI's folder
    int keepDays = 0;   // 0 keeps everything
    QString serverName; // empty: defaultServerName()
    QString host;
    int port = 0;       // 0: the driver's default
    QString database;
    QString user;
    QString password;

    // The keys below "History/".
    static SettingTable declarations();
    // Reads them; a value that cannot be read takes its default, and
    // `problems` gets one line that says so.
    static HistorySettings read(const IniDocument &ini, QVector<IniProblem> &problems);
};

#endif // HISTORYSETTINGS_H
