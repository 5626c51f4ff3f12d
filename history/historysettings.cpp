#include "history/historysettings.h"
#include "runtime/inireader.h"

namespace {

using S = SettingDeclaration;

const HistorySettings Defaults;

const SettingDeclaration Enabled{QStringLiteral("History/Enabled"), S::Flag, Defaults.enabled};
const SettingDeclaration Driver{QStringLiteral("History/Driver"), S::Text, Defaults.driver};
const SettingDeclaration File{QStringLiteral("History/File"), S::Text, Defaults.file};
const SettingDeclaration KeepDays{
    QStringLiteral("History/KeepDays"), S::Number, Defaults.keepDays, S::AtStart, S::NoProgram, false, 0,
    HistorySettings::MaxKeepDays};
const SettingDeclaration ServerName{QStringLiteral("History/ServerName"), S::Text, Defaults.serverName};
const SettingDeclaration Host{QStringLiteral("History/Host"), S::Text, Defaults.host};
const SettingDeclaration Port{
    QStringLiteral("History/Port"), S::Number, Defaults.port, S::AtStart, S::NoProgram, false, 1, 0xFFFF};
const SettingDeclaration Database{QStringLiteral("History/Database"), S::Text, Defaults.database};
const SettingDeclaration User{QStringLiteral("History/User"), S::Text, Defaults.user};
const SettingDeclaration Password{
    QStringLiteral("History/Password"), S::Text, Defaults.password, S::AtStart, S::NoProgram, true};

} // namespace

SettingTable HistorySettings::declarations()
{
    return {Enabled, Driver, File, KeepDays, ServerName, Host, Port, Database, User, Password};
}

HistorySettings HistorySettings::read(const IniDocument &ini, QVector<IniProblem> &problems)
{
    const IniReader reader(ini, problems);
    HistorySettings history;
    history.enabled = reader.flag(Enabled);
    history.driver = reader.text(Driver).trimmed().toUpper();
    history.file = reader.text(File);
    history.keepDays = reader.number(KeepDays);
    history.serverName = reader.text(ServerName).trimmed();
    history.host = reader.text(Host);
    // The port's default, 0, lies outside its range: the driver chooses.
    history.port = reader.number(Port, std::nullopt, QStringLiteral("the driver's default"));
    history.database = reader.text(Database);
    history.user = reader.text(User);
    history.password = reader.text(Password);
    return history;
}
