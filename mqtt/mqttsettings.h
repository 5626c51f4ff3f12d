#ifndef MQTTSETTINGS_H
#define MQTTSETTINGS_H

#include "runtime/inidocument.h"
#include "runtime/settingdeclaration.h"

#include <QString>
#include <QVector>

// The [Mqtt] section: where handled events are published, as plain values.
struct MqttSettings
{
    static constexpr quint16 DefaultPort = 1883;
    static constexpr quint16 DefaultTlsPort = 8883;
    static constexpr int DefaultQos = 1;
    static constexpr int DefaultQueueLimit = 10000;
    // Each queued event holds a few hundred bytes; a million stays well below
    // a gigabyte while the broker is away.
    static constexpr int MaxQueueLimit = 1000000;

    bool enabled = false;
    QString host = QStringLiteral("localhost");
    quint16 port = DefaultPort;
    QString clientId;                                // "orvikdemo-<host name>"
    QString topicPrefix = QStringLiteral("orvikdemo");
    QString username;                                // empty: none sent
    QString password;                                // never logged or shown
    bool tls = false;
    QString caFile;                                  // empty: the system's CAs
    int qos = DefaultQos;
    int queueLimit = DefaultQueueLimit;

    // The keys below "Mqtt/".
    static SettingTable declarations();
    // Reads them; a value out of its range takes its default, and
    // `problems` gets one line that says so.
    static MqttSettings read(const IniDocument &ini, QVector<IniProblem> &problems);
};

#endif // MQTTSETTINGS_H
