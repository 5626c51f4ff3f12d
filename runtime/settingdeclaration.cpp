/*
 * Splits setting keys at their slashes and compares or rebuilds the parts.
 */
#include "runtime/settingdeclaration.h"

QString SettingDeclaration::section() const
{
    const int slash = key.indexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral("General") : key.left(slash);
}

QString SettingDeclaration::entryKey(int number) const
{
    const QLatin1String level("/N/");
    const int at = key.indexOf(level);
    Q_ASSERT(at >= 0);
    // For "Tags/N/UID" and 3, `at` is 4: "Tags/", "3" and "/UID" are joined.
    return key.left(at + 1) + QString::number(number) + key.mid(at + level.size() - 1);
}

bool SettingDeclaration::isSecretKey(const QString &key)
{
    // Without a slash lastIndexOf() gives -1, so the whole key is the name.
    const QString name = key.mid(key.lastIndexOf(QLatin1Char('/')) + 1);
    for (const char *secret : {"Password", "PasswordHash", "Tokens", "ReadOnlyTokens"}) {
        if (name.compare(QLatin1String(secret), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
