/*
 * Fills one settings object from a single parse of the file, and joins the key tables of its
 * parts.
 */
#include "host/hostsettings.h"

HostSettings HostSettings::load(const SettingsFile &file, const SettingsFile::SectionReader &alsoRead)
{
    HostSettings settings;
    // The general settings are the return value; the other sections are filled through the
    // captured reference.
    settings.general = file.load([&settings, &alsoRead](const IniDocument &ini, QVector<IniProblem> &problems) {
        settings.mqtt = MqttSettings::read(ini, problems);
        settings.history = HistorySettings::read(ini, problems);
        if (alsoRead)
            alsoRead(ini, problems);
    });
    return settings;
}

SettingTable HostSettings::declarations()
{
    return SettingsFile::declarations() + MqttSettings::declarations() + HistorySettings::declarations();
}
