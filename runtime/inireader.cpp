#include "runtime/inireader.h"

#include <QStringList>

IniReader::IniReader(const IniDocument &ini, QVector<IniProblem> &problems)
    : ini(ini),
      problems(problems)
{
}

QString IniReader::joinedText(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QStringList:
        return value.toStringList().join(QLatin1Char(','));
    // Parts are joined recursively; one that is no text leaves an empty place between its commas.
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant &part : value.toList())
            parts.append(joinedText(part));
        return parts.join(QLatin1Char(','));
    }
    default:
        return QString();
    }
}

std::optional<bool> IniReader::flagValue(const QString &text)
{
    static const char *const Words[][2] = {{"true", "false"}, {"yes", "no"}, {"on", "off"}, {"1", "0"}};
    const QString word = text.trimmed();
    for (const auto &pair : Words) {
        if (word.compare(QLatin1String(pair[0]), Qt::CaseInsensitive) == 0)
            return true;
        if (word.compare(QLatin1String(pair[1]), Qt::CaseInsensitive) == 0)
            return false;
    }
    return std::nullopt;
}

QString IniReader::shown(const QString &key) const
{
    const QVariant value = ini.value(key);
    const int type = value.userType();
    // joinedText() would show @Rect(...) as nothing, so such values appear as written in the file.
    if (type == QMetaType::QString || type == QMetaType::QStringList || type == QMetaType::QVariantList)
        return joinedText(value);
    return ini.writtenText(key);
}

QString IniReader::text(const QString &key, const QString &fallback) const
{
    // Presence decides, not content: "Key=" gives an empty text, not the fallback.
    return ini.contains(key) ? joinedText(ini.value(key)) : fallback;
}

bool IniReader::flag(const QString &key, bool fallback) const
{
    if (!ini.contains(key))
        return fallback;
    const QVariant value = ini.value(key);
    // A list such as "yes,no" is no QString and goes straight to the problem.
    if (value.userType() == QMetaType::QString) {
        if (const std::optional<bool> meaning = flagValue(value.toString()))
            return *meaning;
    }
    // A single arg() call fills all places in one pass, so a value containing "%3" is shown
    // unchanged.
    problems.append({ini.lineOf(key),
                     QStringLiteral("%1=%2 is not one of true, false, yes, no, on, off, 1, 0; %3 is used")
                         .arg(key, shown(key), fallback ? QStringLiteral("true") : QStringLiteral("false"))});
    return fallback;
}

int IniReader::number(const QString &key, int low, int high, int fallback, const QString &fallbackText) const
{
    if (!ini.contains(key))
        return fallback;
    const QVariant value = ini.value(key);
    bool ok = false;
    // Parsed in 64 bits, 3000000000 is still compared correctly with the limits, and the cast to
    // int below cannot lose digits. A list such as "1,5" leaves ok false.
    const qlonglong number =
        value.userType() == QMetaType::QString ? value.toString().trimmed().toLongLong(&ok) : 0;
    if (ok && number >= low && number <= high)
        return int(number);
    problems.append({ini.lineOf(key),
                     QStringLiteral("%1=%2 is not a number from %3 to %4; %5 is used")
                         .arg(key, shown(key), QString::number(low), QString::number(high),
                              fallbackText.isEmpty() ? QString::number(fallback) : fallbackText)});
    return fallback;
}

QString IniReader::text(const SettingDeclaration &setting) const
{
    Q_ASSERT(setting.type == SettingDeclaration::Text);
    return text(setting.key, setting.defaultValue.toString());
}

bool IniReader::flag(const SettingDeclaration &setting) const
{
    Q_ASSERT(setting.type == SettingDeclaration::Flag);
    return flag(setting.key, setting.defaultValue.toBool());
}

int IniReader::number(const SettingDeclaration &setting, std::optional<int> fallback,
                      const QString &fallbackText) const
{
    Q_ASSERT(setting.type == SettingDeclaration::Number);
    return number(setting.key, setting.low, setting.high, fallback.value_or(setting.defaultValue.toInt()),
                  fallbackText);
}

quint16 IniReader::port(const SettingDeclaration &setting) const
{
    Q_ASSERT(setting.type == SettingDeclaration::Port);
    bool isNumber = false;
    const uint number = ini.value(setting.key, setting.defaultValue).toUInt(&isNumber);
    const quint16 port = quint16(number);
    if (!isNumber) {
        // Any free port, as QSettings' own reading of the text gives it.
        problems.append({ini.lineOf(setting.key),
                         QStringLiteral("%1=%2 is not a number; the port is 0, any free port")
                             .arg(setting.key, shown(setting.key))});
    } else if (number > 0xFFFF) {
        problems.append({ini.lineOf(setting.key),
                         QStringLiteral("%1=%2 is out of range; the port is taken modulo 65536: %3")
                             .arg(setting.key)
                             .arg(number)
                             .arg(port)});
    }
    return port;
}

QRect IniReader::rect(const SettingDeclaration &setting) const
{
    Q_ASSERT(setting.type == SettingDeclaration::Rect);
    const QVariant value = ini.value(setting.key);
    return value.userType() == QMetaType::QRect ? value.toRect() : setting.defaultValue.toRect();
}

int IniReader::positiveNumber(const SettingDeclaration &setting) const
{
    Q_ASSERT(setting.type == SettingDeclaration::PositiveNumber);
    bool isNumber = false;
    const int number = ini.value(setting.key, setting.defaultValue).toInt(&isNumber);
    return isNumber && number > 0 ? number : setting.defaultValue.toInt();
}

QList<int> IniReader::positiveNumbers(const SettingDeclaration &setting, int fallback) const
{
    Q_ASSERT(setting.type == SettingDeclaration::PositiveNumbers);
    QList<int> numbers;
    for (const QVariant &part : ini.value(setting.key).toList()) {
        const int number = part.toInt();
        numbers.append(number > 0 ? number : fallback);
    }
    return numbers;
}

QString IniReader::writtenText(const SettingDeclaration &setting) const
{
    Q_ASSERT(setting.type == SettingDeclaration::WrittenText);
    const QVariant value = ini.value(setting.key);
    const int type = value.userType();
    const QString written = ini.writtenText(setting.key);
    const bool isText
        = type == QMetaType::QString || type == QMetaType::QStringList || type == QMetaType::QVariantList;
    return !isText || written.startsWith(QLatin1Char(';')) ? written : joinedText(value).trimmed();
}
