#include "history/historysettings.h"
#include "runtime/inireader.h"

HistorySettings HistorySettings::read(const IniDocument &ini, QVector<IniProblem> &problems)
{
    const IniReader reader(ini, problems);
    HistorySettings history;
    history.enabled = reader.flag(QStringLiteral("History/Enabled"), history.enabled);
    history.driver = reader.text(QStringLiteral("History/Driver"), history.driver).trimmed().toUpper();
    history.file = reader.text(QStringLiteral("History/File"));
    history.keepDays = reader.number(QStringLiteral("History/KeepDays"), 0, MaxKeepDays, history.keepDays);
    history.serverName = reader.text(QStringLiteral("History/ServerName")).trimmed();
    history.host = reader.text(QStringLiteral("History/Host"));
    history.port = reader.number(QStringLiteral("History/Port"), 1, 0xFFFF, history.port,
                                 QStringLiteral("the driver's default"));
    history.database = reader.text(QStringLiteral("History/Database"));
    history.user = reader.text(QStringLiteral("History/User"));
    history.password = reader.text(QStringLiteral("History/Password"));
    return history;
}
