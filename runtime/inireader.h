#ifndef INIREADER_H
#define INIREADER_H

#include "runtime/inidocument.h"
#include "runtime/settingdeclaration.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QVector>

#include <optional>

// Typed values of the keys of an IniDocument. An absent key gives its
// fallback silently; a value that cannot be read gives it too, and
// `problems` gets one line naming the key, the value and what is used.
class IniReader
{
public:
    IniReader(const IniDocument &ini, QVector<IniProblem> &problems);

    // A declared key as its type reads, with its default as the fallback.
    QString text(const SettingDeclaration &setting) const;
    bool flag(const SettingDeclaration &setting) const;
    // `fallback` replaces the default where another value decides it.
    int number(const SettingDeclaration &setting, std::optional<int> fallback = std::nullopt,
               const QString &fallbackText = QString()) const;
    // A text that is no number gives 0 (any free port), a number above
    // 65535 its low 16 bits; both are told.
    quint16 port(const SettingDeclaration &setting) const;
    // These three give the default without a word.
    QRect rect(const SettingDeclaration &setting) const;
    int positiveNumber(const SettingDeclaration &setting) const;
    // Each part that is not a number above 0 becomes `fallback`.
    QList<int> positiveNumbers(const SettingDeclaration &setting, int fallback) const;
    // A value that the notation takes for no text at all ("@Invalid()", a
    // comment from its first character on) is taken as written, and so is
    // a list of empty parts (",").
    QString writtenText(const SettingDeclaration &setting) const;

    // One text. Unquoted commas, which the notation reads as a list, stay
    // in it: "sec,ret" is one password, not two.
    QString text(const QString &key, const QString &fallback = QString()) const;
    // true/false, yes/no, on/off or 1/0, in any case.
    bool flag(const QString &key, bool fallback) const;
    // An integer from `low` to `high`; `fallbackText` says what the fallback
    // means in the problem line, by default its number.
    int number(const QString &key, int low, int high, int fallback,
               const QString &fallbackText = QString()) const;

    // A value as one text: the parts of a list joined with ",", nothing for
    // a value that is no text (@Invalid(), @Rect(...)).
    static QString joinedText(const QVariant &value);
    // The meaning of a flag's text, nothing when it has none.
    static std::optional<bool> flagValue(const QString &text);

private:
    // The value as a problem line shows it.
    QString shown(const QString &key) const;

    const IniDocument &ini;
    QVector<IniProblem> &problems;
};

#endif // INIREADER_H
