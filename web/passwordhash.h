#ifndef PASSWORDHASH_H
#define PASSWORDHASH_H

#include <QByteArray>
#include <QString>

// A password kept only as a salted Argon2id hash in its encoded form,
// "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>", as Web/PasswordHash holds
// it. The password itself is never kept.
class PasswordHash
{
public:
    PasswordHash() = default;
    explicit PasswordHash(const QString &encoded) : encoded(encoded.toLatin1()) {}

    // A fresh hash of `password` with a random salt from the system's
    // generator; null when the library fails.
    static PasswordHash make(const QByteArray &password);

    bool isNull() const { return encoded.isEmpty(); }
    QString text() const { return QString::fromLatin1(encoded); }
    // The library's own verification (constant time in the hash). False for
    // a null or malformed hash, after the same work as a wrong password.
    bool verify(const QByteArray &password) const;

private:
    QByteArray encoded;
};

#endif // PASSWORDHASH_H
