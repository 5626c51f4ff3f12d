#ifndef SETTINGDECLARATION_H
#define SETTINGDECLARATION_H

#include <QFlags>
#include <QString>
#include <QVariant>
#include <QVector>

// One key of the INI file, declared once by the library that owns it: the
// reader takes the key, type, range and default from here, the save the
// programs that write it back, the docs check all of it.
struct SettingDeclaration
{
    enum Type {
        Text,            // one text; unquoted commas stay in it
        Flag,            // true/false, yes/no, on/off, 1/0
        Number,          // a whole number from `low` to `high`
        Port,            // a number of which only the low 16 bits count
        Rect,            // @Rect(x y width height)
        PositiveNumber,  // a number above 0; anything else means the default
        PositiveNumbers, // a list of numbers, each above 0
        WrittenText,     // the text as the line has it, also where the notation reads none
    };
    enum Applies { AtStart, OnReload };
    enum Program { NoProgram = 0x0, Window = 0x1, Service = 0x2, BothPrograms = Window | Service };
    Q_DECLARE_FLAGS(Programs, Program)

    // As QSettings names it ("Listen.Port", "GUI/MainWindow.Geometry"); the
    // entries of an array have the level "N" for their number ("Tags/N/UID").
    QString key;
    Type type = Text;
    QVariant defaultValue; // invalid: none
    Applies applies = AtStart;
    // The programs that write the value back when they end; the others
    // leave its line as it is.
    Programs writtenBy = NoProgram;
    // Never written, never shown; see isSecretKey().
    bool secret = false;
    int low = 0; // Number: the range
    int high = 0;

    // "General" for a key without a section.
    QString section() const;
    // The key of entry `number` of an array ("Tags/3/UID").
    QString entryKey(int number) const;

    // Every key named "Password", "PasswordHash", "Tokens" or
    // "ReadOnlyTokens", in any case and in any section, also in one that
    // nothing reads ("[MQTT]"): a file that holds one is kept to its owner.
    // Each declaration marked secret is such a key.
    static bool isSecretKey(const QString &key);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SettingDeclaration::Programs)

using SettingTable = QVector<SettingDeclaration>;

#endif // SETTINGDECLARATION_H
