/*
 * Declares the keys of the web section and reads them into a WebSettings. The declarations carry
 * the defaults and the port's range, and read() trims, splits and fills in what is blank.
 */
#include "web/websettings.h"
#include "runtime/inireader.h"

#include <QRegularExpression>

namespace {

using S = SettingDeclaration;

// Must stand above the declarations, which copy its values: objects in one file are initialised
// from top to bottom.
const WebSettings Defaults;

const SettingDeclaration Enabled{QStringLiteral("Web/Enabled"), S::Flag, Defaults.enabled};
const SettingDeclaration Address{QStringLiteral("Web/Address"), S::Text, Defaults.address};
// The range of 0 to 0xFFFF is what lets read() narrow the number to quint16 without loss.
const SettingDeclaration Port{
    QStringLiteral("Web/Port"), S::Number, Defaults.port, S::AtStart, S::NoProgram, false, 0, 0xFFFF};
const SettingDeclaration PasswordHash{
    QStringLiteral("Web/PasswordHash"), S::Text, QVariant(), S::AtStart, S::NoProgram, true};
const SettingDeclaration Tokens{QStringLiteral("Web/Tokens"), S::Text, QVariant(), S::AtStart, S::NoProgram, true};
const SettingDeclaration ReadOnlyTokens{
    QStringLiteral("Web/ReadOnlyTokens"), S::Text, QVariant(), S::AtStart, S::NoProgram, true};
const SettingDeclaration CertFile{QStringLiteral("Web/CertFile"), S::Text, QVariant()};
const SettingDeclaration KeyFile{QStringLiteral("Web/KeyFile"), S::Text, QVariant()};
// Read as Listen.AllowFrom is: the text as written.
const SettingDeclaration AllowFrom{QStringLiteral("Web/AllowFrom"), S::WrittenText, QVariant()};

// Splits at any run of commas and white space, so "a, b,,c" gives a, b and c. Text of separators
// alone gives an empty list, which hasCredentials() counts as no tokens.
QStringList tokenList(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

} // namespace

bool WebSettings::hasCredentials() const
{
    return !passwordHash.isEmpty() || !tokens.isEmpty() || !readOnlyTokens.isEmpty();
}

SettingTable WebSettings::declarations()
{
    return {Enabled, Address, Port, PasswordHash, Tokens, ReadOnlyTokens, CertFile, KeyFile, AllowFrom};
}

WebSettings WebSettings::read(const IniDocument &ini, QVector<IniProblem> &problems, bool enabledUnlessWritten)
{
    const IniReader reader(ini, problems);
    WebSettings web;
    // Passes the key with the caller's default, not the declaration, whose own default would apply
    // otherwise.
    web.enabled = reader.flag(Enabled.key, enabledUnlessWritten);
    web.address = reader.text(Address).trimmed();
    // A key written with nothing but blanks falls back to the loopback address.
    if (web.address.isEmpty())
        web.address = Defaults.address;
    web.port = quint16(reader.number(Port));
    web.passwordHash = reader.text(PasswordHash).trimmed();
    web.tokens = tokenList(reader.text(Tokens));
    web.readOnlyTokens = tokenList(reader.text(ReadOnlyTokens));
    web.certFile = reader.text(CertFile).trimmed();
    web.keyFile = reader.text(KeyFile).trimmed();
    const QString allowFrom = reader.writtenText(AllowFrom);
    // The text stays whole, as a list of one entry, even if it names several peers; unwritten, the
    // list stays empty.
    if (!allowFrom.isEmpty())
        web.allowFrom = QStringList{allowFrom};
    return web;
}

QString WebSettings::allowFromKey()
{
    return AllowFrom.key;
}
