#ifndef HOSTSETTINGS_H
#define HOSTSETTINGS_H

#include "history/historysettings.h"
#include "mqtt/mqttsettings.h"
#include "runtime/settingsfile.h"

// Everything the INI file configures for a running server, read from one
// text: each section by the library that owns its keys.
struct HostSettings
{
    Settings general;
    MqttSettings mqtt;
    HistorySettings history;

    // Reads the file, and tells what is wrong in it in the order of its lines;
    // `alsoRead` reads a face's own sections (the web interface's) with the rest.
    static HostSettings load(const SettingsFile &file,
                             const SettingsFile::SectionReader &alsoRead = SettingsFile::SectionReader());
    // Every key of the file, section by section.
    static SettingTable declarations();
};

#endif // HOSTSETTINGS_H
