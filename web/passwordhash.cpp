#include "web/passwordhash.h"

#include <QRandomGenerator>

#include <argon2.h>

namespace {

// The cost of one hash: about 20 MiB and a few tens of milliseconds.
constexpr uint32_t TimeCost = 2;
constexpr uint32_t MemoryKiB = 19 * 1024;
constexpr uint32_t Lanes = 1;
constexpr size_t SaltBytes = 16;
constexpr size_t HashBytes = 32;

// Verified in place of a hash that is missing or malformed, so that a
// refusal costs what a wrong password costs.
const char StandIn[] = "$argon2id$v=19$m=19456,t=2,p=1$b3J2aWtkZW1vLXNhbHQxNg$"
                       "Zn7W6VMojGwbiA/oa6ATSP0q3KVTK0RXyVTeObRXJ/A";

} // namespace

PasswordHash PasswordHash::make(const QByteArray &password)
{
    quint32 salt[SaltBytes / sizeof(quint32)];
    QRandomGenerator::system()->fillRange(salt);
    const size_t length = argon2_encodedlen(TimeCost, MemoryKiB, Lanes, SaltBytes, HashBytes, Argon2_id);
    QByteArray encoded(int(length), '\0');
    const int result = argon2id_hash_encoded(TimeCost, MemoryKiB, Lanes, password.constData(), size_t(password.size()),
                                             salt, SaltBytes, HashBytes, encoded.data(), length);
    if (result != ARGON2_OK)
        return PasswordHash();
    encoded.truncate(int(qstrlen(encoded.constData())));
    return PasswordHash(QString::fromLatin1(encoded));
}

bool PasswordHash::verify(const QByteArray &password) const
{
    const bool usable = encoded.startsWith("$argon2id$");
    const int result = argon2id_verify(usable ? encoded.constData() : StandIn, password.constData(),
                                       size_t(password.size()));
    return usable && result == ARGON2_OK;
}
