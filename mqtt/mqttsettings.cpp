#include "mqtt/mqttsettings.h"
#include "runtime/inireader.h"
#include "runtime/servername.h"

MqttSettings MqttSettings::read(const IniDocument &ini, QVector<IniProblem> &problems)
{
    const IniReader reader(ini, problems);
    MqttSettings mqtt;
    mqtt.enabled = reader.flag(QStringLiteral("Mqtt/Enabled"), mqtt.enabled);
    mqtt.host = reader.text(QStringLiteral("Mqtt/Host"), mqtt.host).trimmed();
    if (mqtt.host.isEmpty())
        mqtt.host = QStringLiteral("localhost");
    mqtt.tls = reader.flag(QStringLiteral("Mqtt/Tls"), mqtt.tls);
    mqtt.port = quint16(reader.number(QStringLiteral("Mqtt/Port"), 1, 0xFFFF,
                                      mqtt.tls ? DefaultTlsPort : DefaultPort));
    mqtt.clientId = reader.text(QStringLiteral("Mqtt/ClientId")).trimmed();
    if (mqtt.clientId.isEmpty())
        mqtt.clientId = QStringLiteral("orvikdemo-") + defaultServerName();

    // A wildcard in the prefix would make every topic unpublishable; "/"
    // is allowed, so that a prefix may have levels of its own.
    const QString prefixKey = QStringLiteral("Mqtt/TopicPrefix");
    const QString prefix = reader.text(prefixKey, mqtt.topicPrefix).trimmed();
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#'))
        || prefix.contains(QChar(0)) || prefix.startsWith(QLatin1Char('$'))) {
        problems.append({ini.lineOf(prefixKey),
                         QStringLiteral("Mqtt/TopicPrefix=%1 cannot start a topic (empty, a wildcard "
                                        "+ or #, or a leading $); %2 is used")
                             .arg(prefix, mqtt.topicPrefix)});
    } else {
        mqtt.topicPrefix = prefix;
    }

    mqtt.username = reader.text(QStringLiteral("Mqtt/Username"));
    mqtt.password = reader.text(QStringLiteral("Mqtt/Password"));
    mqtt.caFile = reader.text(QStringLiteral("Mqtt/CaFile")).trimmed();
    mqtt.qos = reader.number(QStringLiteral("Mqtt/Qos"), 0, 2, DefaultQos);
    mqtt.queueLimit = reader.number(QStringLiteral("Mqtt/QueueLimit"), 1, MaxQueueLimit, DefaultQueueLimit);
    return mqtt;
}
