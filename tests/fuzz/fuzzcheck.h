#ifndef FUZZCHECK_H
#define FUZZCHECK_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// Aborts, so that libFuzzer reports the input, and names the broken rule.
#define FUZZ_CHECK(condition)                                                         \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::fprintf(stderr, "Broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                             \
        }                                                                             \
    } while (0)

namespace Fuzz {

constexpr unsigned char Canary = 0xA5;
constexpr int CanaryLength = -7;

// A heap block of exactly `count` bytes, so AddressSanitizer reports any
// access past its end; `fill` or a copy of `bytes` sets its contents.
inline std::unique_ptr<char[]> exactBlock(std::size_t count, unsigned char fill = Canary)
{
    std::unique_ptr<char[]> block(new char[count]);
    std::memset(block.get(), fill, count);
    return block;
}

inline std::unique_ptr<char[]> exactCopy(const unsigned char *bytes, std::size_t count)
{
    std::unique_ptr<char[]> block(new char[count]);
    if (count > 0)
        std::memcpy(block.get(), bytes, count);
    return block;
}

inline bool allCanary(const char *bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (static_cast<unsigned char>(bytes[i]) != Canary)
            return false;
    }
    return true;
}

} // namespace Fuzz

#endif // FUZZCHECK_H
