#ifndef INIFILEUPDATE_H
#define INIFILEUPDATE_H

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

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

    // Puts the values into the file and replaces the file in one step, so
    // that a failure leaves the old one whole. Returns false and sets
    // errorString() when the file could not be read or written.
    bool commit();
    QString errorString() const;

    // `original` with the key lines of `rendered`, an INI text as QSettings
    // writes it: a key that `original` has gets its line replaced (every
    // occurrence; a comment after the value stays), a new key goes after the
    // last key of its section, a new section at the end. An empty `original`
    // gives `rendered` unchanged.
    static QByteArray merged(const QByteArray &original, const QByteArray &rendered);

private:
    Q_DISABLE_COPY(IniFileUpdate)

    bool fail(const QString &reason);

    const QString path;
    // QSettings renders the values in a scratch file, so that quoting, lists
    // and the @Rect(...) notation are Qt's own.
    QTemporaryDir scratchDir;
    QSettings scratch;
    QString error;
};

#endif // INIFILEUPDATE_H
