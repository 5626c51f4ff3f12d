#include "web/passwordhash.h"

#include <sodium.h>

namespace {

// The cost of one hash: about 20 MiB and a few tens of milliseconds.
// libsodium's Argon2id has one lane, a 16-byte salt and a 32-byte hash, so
// its strings are those of the reference library with the same costs.
constexpr unsigned long long TimeCost = 2;
constexpr size_t MemoryBytes = 19 * 1024 * 1024;

// Verified in place of a hash that is missing or malformed, so that a
// refusal costs what a wrong password costs.
const char StandIn[] = "$argon2id$v=19$m=19456,t=2,p=1$b3J2aWtkZW1vLXNhbHQxNg$"
                       "Zn7W6VMojGwbiA/oa6ATSP0q3KVTK0RXyVTeObRXJ/A";

} // namespace

PasswordHash PasswordHash::make(const QByteArray &password)
{
    char encoded[crypto_pwhash_STRBYTES];
    if (sodium_init() < 0
        || crypto_pwhash_str_alg(encoded, password.constData(), (unsigned long long)password.size(), TimeCost,
                                 MemoryBytes, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return PasswordHash();
    return PasswordHash(QString::fromLatin1(encoded));
}

bool PasswordHash::verify(const QByteArray &password) const
{
    const bool usable = encoded.startsWith("$argon2id$") && encoded.size() < int(crypto_pwhash_STRBYTES);
    if (sodium_init() < 0)
        return false;
    const int result = crypto_pwhash_str_verify(usable ? encoded.constData() : StandIn, password.constData(),
                                                (unsigned long long)password.size());
    return usable && result == 0;
}
