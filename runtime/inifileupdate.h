#ifndef INIFILEUPDATE_H
#define INIFILEUPDATE_H

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QMap>
#include <QString>
#include <QVariant>

// Lines that go or get another key, by full key ("Tags/3/UID"). A renamed
// line keeps its value and any comment byte for byte, and its place: when
// the new key does not lie below the line's section, the line becomes the one
// key of a section of the new key's own, and its old section opens again after it.
struct IniKeyChanges
{
    QSet<QString> removed;
    QHash<QString, QString> renamed; // old key -> new key

    bool isEmpty() const { return removed.isEmpty() && renamed.isEmpty(); }
};

// Writes settings into an INI file that people also edit by hand. The values
// are rendered in QSettings' notation in memory; commit() then changes only
// the lines of those keys, and every other line of the file stays as it was.
class IniFileUpdate
{
public:
    explicit IniFileUpdate(const QString &path);

    // A value to write, by full key ("Logging", "GUI/MainWindow.Geometry",
    // "Tags/3/UID"); see iniValueText() for the types.
    void setValue(const QString &key, const QVariant &value);
    // The file is written readable and writable by its owner only, for a
    // file that holds a secret.
    void setOwnerOnly(bool ownerOnly) { ownerOnlyFile = ownerOnly; }
    // Keys whose lines go or are renamed at commit(), besides the values.
    IniKeyChanges &keyChanges();

    // `original` with the values and key changes put in: what commit() writes.
    QByteArray applied(const QByteArray &original) const;
    // Puts the values into the file and replaces the file in one step, so
    // that a failure leaves the old one whole. Returns false and sets
    // errorString() when the file could not be read or written.
    bool commit();
    QString errorString() const;

    // `values` as QSettings writes them into a new file: [General] first,
    // then the sections by name, the keys of each by name.
    static QByteArray rendered(const QMap<QString, QVariant> &values);
    // `original` with the key lines of `rendered`, an INI text as QSettings
    // writes it: a key that `original` has gets its line replaced (every
    // occurrence; a comment after the value stays), a new key goes after the
    // last key of its section, a new section at the end. An empty `original`
    // gives `rendered` unchanged. Lines of `changes` go or are renamed
    // first; a key of `rendered` replaces only lines that keep their key.
    static QByteArray merged(const QByteArray &original, const QByteArray &rendered,
                             const IniKeyChanges &changes = IniKeyChanges());

private:
    Q_DISABLE_COPY(IniFileUpdate)

    bool fail(const QString &reason);

    const QString path;
    QMap<QString, QVariant> values;
    IniKeyChanges changes;
    QString error;
    bool ownerOnlyFile = false;
};

#endif // INIFILEUPDATE_H
