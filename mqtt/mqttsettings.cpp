#include "mqtt/mqttsettings.h"
#include "runtime/inireader.h"
#include "runtime/servername.h"

namespace {

using S = SettingDeclaration;

const MqttSettings Defaults;

const SettingDeclaration Enabled{QStringLiteral("Mqtt/Enabled"), S::Flag, Defaults.enabled};
const SettingDeclaration Host{QStringLiteral("Mqtt/Host"), S::Text, Defaults.host};
// With Tls=true the default is DefaultTlsPort.
const SettingDeclaration Port{
    QStringLiteral("Mqtt/Port"), S::Number, Defaults.port, S::AtStart, S::NoProgram, false, 1, 0xFFFF};
const SettingDeclaration ClientId{QStringLiteral("Mqtt/ClientId"), S::Text, Defaults.clientId};
const SettingDeclaration TopicPrefix{QStringLiteral("Mqtt/TopicPrefix"), S::Text, Defaults.topicPrefix};
const SettingDeclaration Username{QStringLiteral("Mqtt/Username"), S::Text, Defaults.username};
const SettingDeclaration Password{
    QStringLiteral("Mqtt/Password"), S::Text, Defaults.password, S::AtStart, S::NoProgram, true};
const SettingDeclaration Tls{QStringLiteral("Mqtt/Tls"), S::Flag, Defaults.tls};
const SettingDeclaration CaFile{QStringLiteral("Mqtt/CaFile"), S::Text, Defaults.caFile};
const SettingDeclaration Qos{
    QStringLiteral("Mqtt/Qos"), S::Number, Defaults.qos, S::AtStart, S::NoProgram, false, 0, 2};
const SettingDeclaration QueueLimit{
    QStringLiteral("Mqtt/QueueLimit"), S::Number, Defaults.queueLimit, S::AtStart, S::NoProgram, false, 1,
    MqttSettings::MaxQueueLimit};

} // namespace

SettingTable MqttSettings::declarations()
{
    return {Enabled, Host, Port, ClientId, TopicPrefix, Username, Password, Tls, CaFile, Qos, QueueLimit};
}

MqttSettings MqttSettings::read(const IniDocument &ini, QVector<IniProblem> &problems)
{
    const IniReader reader(ini, problems);
    MqttSettings mqtt;
    mqtt.enabled = reader.flag(Enabled);
    mqtt.host = reader.text(Host).trimmed();
    if (mqtt.host.isEmpty())
        mqtt.host = Defaults.host;
    mqtt.tls = reader.flag(Tls);
    mqtt.port = quint16(reader.number(Port, mqtt.tls ? DefaultTlsPort : DefaultPort));
    mqtt.clientId = reader.text(ClientId).trimmed();
    if (mqtt.clientId.isEmpty())
        mqtt.clientId = QStringLiteral("orvikdemo-") + defaultServerName();

    // A wildcard in the prefix would make every topic unpublishable; "/"
    // is allowed, so that a prefix may have levels of its own.
    const QString prefix = reader.text(TopicPrefix).trimmed();
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#'))
        || prefix.contains(QChar(0)) || prefix.startsWith(QLatin1Char('$'))) {
        problems.append({ini.lineOf(TopicPrefix.key),
                         QStringLiteral("%1=%2 cannot start a topic (empty, a wildcard "
                                        "+ or #, or a leading $); %3 is used")
                             .arg(TopicPrefix.key, prefix, mqtt.topicPrefix)});
    } else {
        mqtt.topicPrefix = prefix;
    }

    mqtt.username = reader.text(Username);
    mqtt.password = reader.text(Password);
    mqtt.caFile = reader.text(CaFile).trimmed();
    mqtt.qos = reader.number(Qos);
    mqtt.queueLimit = reader.number(QueueLimit);
    return mqtt;
}
