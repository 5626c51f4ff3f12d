#ifndef INIFILEUPDATE_H
#define INIFILEUPDATE_H

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

// Lines that go or get another key, by full key ("Tags/3/UID"). A renamed
// line keeps its value and any comment byte for byte; the new key must lie
// below the same section as the old one.
struct IniKeyChanges
{
    QSet<QString> removed;
    QHash<QString, QString> renamed; // old key -> new key

    bool isEmpty() const { return removed.isEmpty() && renamed.isEmpty(); }
};

// Writes settings into an INI file that people also edit by hand. The values
// go through settings() as through any QSettings; commit() then changes only
// the lines of those keys, and every other line of the file stays as it was.
class IniFileUpdate
{
public:
    explicit IniFileUpdate(const QString &path);

    // Collects the values to write. It starts empty: nothing of the file is
    // read through it.
    QSettings &settings();
    // Keys whose lines go or are renamed at commit(), besides the values.
    IniKeyChanges &keyChanges();
    // The replaced file is readable and writable by its owner only, as a
    // file that holds a password must be.
    void setOwnerOnly(bool ownerOnly) { onlyOwner = ownerOnly; }

    // Puts the values into the file and replaces the file in one step, so
    // that a failure leaves the old one whole. Returns false and sets
    // errorString() when the file could not be read or written.
    bool commit();
    QString errorString() const;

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
    // QSettings renders the values in a scratch file, so that quoting, lists
    // and the @Rect(...) notation are Qt's own.
    QTemporaryDir scratchDir;
    QSettings scratch;
    IniKeyChanges changes;
    bool onlyOwner = false;
    QString error;
};

#endif // INIFILEUPDATE_H
