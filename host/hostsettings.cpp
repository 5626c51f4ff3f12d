#include "host/hostsettings.h"

HostSettings HostSettings::load(const SettingsFile &file)
{
    HostSettings settings;
    settings.general = file.load([&settings](const IniDocument &ini, QVector<IniProblem> &problems) {
        settings.mqtt = MqttSettings::read(ini, problems);
        settings.history = HistorySettings::read(ini, problems);
    });
    return settings;
}

SettingTable HostSettings::declarations()
{
    return SettingsFile::declarations() + MqttSettings::declarations() + HistorySettings::declarations();
}
