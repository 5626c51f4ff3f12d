// Prints every key that the programs' settings declare, one JSON object a
// line, for scripts/check-docs.py: key, section, type, default (as the INI
// file writes it, null for none), applies, secret and writtenBy.
#include "host/hostsettings.h"
#include "runtime/inisyntax.h"
#ifdef OVD_WEB
#include "web/websettings.h"
#endif

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// The switch has no default, so a compiler that checks enum switches can warn when a type is added
// without a name here. A value that matches no case falls through to the null string after the
// switch, which reaches the JSON as an empty string.
QString typeName(SettingDeclaration::Type type)
{
    switch (type) {
    case SettingDeclaration::Text:
        return QStringLiteral("text");
    case SettingDeclaration::Flag:
        return QStringLiteral("flag");
    case SettingDeclaration::Number:
        return QStringLiteral("number");
    case SettingDeclaration::Port:
        return QStringLiteral("port");
    case SettingDeclaration::Rect:
        return QStringLiteral("rect");
    case SettingDeclaration::PositiveNumber:
        return QStringLiteral("positive number");
    case SettingDeclaration::PositiveNumbers:
        return QStringLiteral("positive numbers");
    case SettingDeclaration::WrittenText:
        return QStringLiteral("written text");
    }
    return QString();
}

// The values are compared whole rather than bit by bit, and whatever equals none of the three
// becomes "none".
QString programsName(SettingDeclaration::Programs programs)
{
    if (programs == SettingDeclaration::BothPrograms)
        return QStringLiteral("both");
    if (programs == SettingDeclaration::Window)
        return QStringLiteral("window");
    if (programs == SettingDeclaration::Service)
        return QStringLiteral("service");
    return QStringLiteral("none");
}

} // namespace

int main()
{
    // The host's rows come first and, in a build with OVD_WEB, the web rows follow, so the output
    // depends on how this program was built.
    SettingTable declarations = HostSettings::declarations();
#ifdef OVD_WEB
    declarations += WebSettings::declarations();
#endif
    // qAsConst makes the loop iterate a const table, so that a shared container is not detached.
    for (const SettingDeclaration &setting : qAsConst(declarations)) {
        // QJsonObject keeps its keys sorted, so the order written here is not the order printed. A
        // setting without a valid default gets JSON null, which a reader can tell apart from an
        // empty string.
        QJsonObject line{
            {QStringLiteral("key"), setting.key},
            {QStringLiteral("section"), setting.section()},
            {QStringLiteral("type"), typeName(setting.type)},
            {QStringLiteral("default"),
             setting.defaultValue.isValid()
                 ? QJsonValue(QString::fromUtf8(iniValueText(setting.defaultValue)))
                 : QJsonValue()},
            {QStringLiteral("applies"),
             setting.applies == SettingDeclaration::OnReload ? QStringLiteral("reload")
                                                             : QStringLiteral("start")},
            {QStringLiteral("secret"), setting.secret},
            {QStringLiteral("writtenBy"), programsName(setting.writtenBy)},
        };
        // Rows of the other types, Port and PositiveNumber included, carry no low and high, so a
        // reader has to treat both keys as optional.
        if (setting.type == SettingDeclaration::Number) {
            line.insert(QStringLiteral("low"), setting.low);
            line.insert(QStringLiteral("high"), setting.high);
        }
        // Compact JSON has no line end of its own; the appended one makes it one object a line.
        // The temporary byte array lives until fputs returns, which keeps constData() valid.
        std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    }
    // A failed flush of what is still buffered ends in exit code 1, so that a calling script can
    // notice it.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
