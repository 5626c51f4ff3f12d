#ifndef INIDOCUMENT_H
#define INIDOCUMENT_H

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// Something in an INI file that a person should hear of, at its line.
struct IniProblem
{
    int line = 0; // counted from 1
    QString text;
};

// The keys and values of an INI text, read with the syntax of inisyntax.h.
// Keys are full paths as QSettings names them ("GUI/EventTable.MaxRows",
// "Tags/1/UID"); of a key written twice, the later line counts.
class IniDocument
{
public:
    IniDocument() = default;
    explicit IniDocument(const QByteArray &text);

    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    // The value's text as the line has it, from after the '=' to the end of
    // the line (a comment included), blanks around it dropped.
    QString writtenText(const QString &key) const;
    // The line of the key's value, 0 when the key is absent.
    int lineOf(const QString &key) const;
    // Every key, each once, in the order of first appearance.
    QStringList keys() const;
    QVector<IniProblem> problems() const { return problemList; }

private:
    struct Entry
    {
        QString key;
        QVariant value;
        int line;
        QString written;
    };

    static QString lookupKey(const QString &key);
    const Entry *find(const QString &key) const;

    QVector<Entry> entries;
    QHash<QString, int> index; // by lookupKey, into entries
    QVector<IniProblem> problemList;
};

#endif // INIDOCUMENT_H
