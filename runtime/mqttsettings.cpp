#include "mqttsettings.h"
#include "servername.h"

namespace {

// An integer key within [low, high]; a missing key gives the default
// silently, anything else outside the range gives it with a problem line.
int boundedValue(const IniDocument &ini, const char *name, int low, int high, int fallback,
                 QVector<IniProblem> &problems)
{
    const QString key = QStringLiteral("Mqtt/") + QLatin1String(name);
    if (!ini.contains(key))
        return fallback;
    const QString text = ini.value(key).toString().trimmed();
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (ok && value >= low && value <= high)
        return int(value);
    problems.append({ini.lineOf(key),
                     QStringLiteral("Mqtt/%1=%2 is not a number from %3 to %4; %5 is used")
                         .arg(QLatin1String(name), text)
                         .arg(low)
                         .arg(high)
                         .arg(fallback)});
    return fallback;
}

} // namespace

MqttSettings MqttSettings::read(const IniDocument &ini, QVector<IniProblem> &problems)
{
    MqttSettings mqtt;
    mqtt.enabled = ini.value(QStringLiteral("Mqtt/Enabled"), false).toBool();
    mqtt.host = ini.value(QStringLiteral("Mqtt/Host"), mqtt.host).toString().trimmed();
    if (mqtt.host.isEmpty())
        mqtt.host = QStringLiteral("localhost");
    mqtt.tls = ini.value(QStringLiteral("Mqtt/Tls"), false).toBool();
    mqtt.port = quint16(boundedValue(ini, "Port", 1, 0xFFFF, mqtt.tls ? DefaultTlsPort : DefaultPort,
                                     problems));
    mqtt.clientId = ini.value(QStringLiteral("Mqtt/ClientId")).toString().trimmed();
    if (mqtt.clientId.isEmpty())
        mqtt.clientId = QStringLiteral("orvikdemo-") + defaultServerName();

    // A wildcard in the prefix would make every topic unpublishable; "/"
    // is allowed, so that a prefix may have levels of its own.
    const QString prefixKey = QStringLiteral("Mqtt/TopicPrefix");
    const QString prefix = ini.value(prefixKey, mqtt.topicPrefix).toString().trimmed();
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#'))
        || prefix.contains(QChar(0)) || prefix.startsWith(QLatin1Char('$'))) {
        problems.append({ini.lineOf(prefixKey),
                         QStringLiteral("Mqtt/TopicPrefix=%1 cannot start a topic (empty, a wildcard "
                                        "+ or #, or a leading $); %2 is used")
                             .arg(prefix, mqtt.topicPrefix)});
    } else {
        mqtt.topicPrefix = prefix;
    }

    mqtt.username = ini.value(QStringLiteral("Mqtt/Username")).toString();
    mqtt.password = ini.value(QStringLiteral("Mqtt/Password")).toString();
    mqtt.caFile = ini.value(QStringLiteral("Mqtt/CaFile")).toString().trimmed();
    mqtt.qos = boundedValue(ini, "Qos", 0, 2, DefaultQos, problems);
    mqtt.queueLimit = boundedValue(ini, "QueueLimit", 1, MaxQueueLimit, DefaultQueueLimit, problems);
    return mqtt;
}
