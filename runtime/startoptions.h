#ifndef STARTOPTIONS_H
#define STARTOPTIONS_H

#include <QString>

#include <optional>

// What the command line decides for one run. Nothing here is written back to
// the INI file: the file keeps what the user wrote in it.
struct StartOptions
{
    QString configDir;                  // empty: the per-user folder below the home directory
    std::optional<QString> address;     // overrides "Listen.IpAddress" for this run
    std::optional<quint16> port;        // overrides "Listen.Port" for this run
    std::optional<quint16> webPort;     // the service's: overrides the web interface's port for this run
    bool jsonEvents = false;            // the service prints events as JSON Lines
    bool hashPassword = false;          // the service prints Web/PasswordHash for a password on stdin
    // Windows: register or remove the service, or run under the Service
    // Control Manager.
    enum class WindowsService { None, Install, Uninstall, Run };
    WindowsService windowsService = WindowsService::None;
};

// The folder of ovd.ini and ovd.log: --config-dir made absolute, else
// ~/veltra/OrvikDemo.
QString configFolder(const StartOptions &options);

#endif // STARTOPTIONS_H
