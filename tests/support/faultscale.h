#ifndef FAULTSCALE_H
#define FAULTSCALE_H

// How many peers a fault case sends. The sanitizer builds pay for every
// thread in memory and time, so they run fewer; the behaviour is the same.
#if defined(OVD_SANITIZED) && OVD_SANITIZED
constexpr int scaled(int normal, int sanitized)
{
    (void)normal;
    return sanitized;
}
#else
constexpr int scaled(int normal, int sanitized)
{
    (void)sanitized;
    return normal;
}
#endif

#endif // FAULTSCALE_H
