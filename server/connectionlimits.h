#ifndef CONNECTIONLIMITS_H
#define CONNECTIONLIMITS_H

#include <QtGlobal>

// How many connections the process can hold: each takes one descriptor and
// one thread. The limits are read when asked, so that a limit changed while
// the program runs counts from the next connection on.
namespace ConnectionLimits {

// Descriptors and threads kept back for everything that is not a connection:
// the log and settings files, the listener, the window.
constexpr int DescriptorMargin = 32;
constexpr int ThreadMargin = 64;

// Raises the soft limit on open descriptors to the hard limit. Returns false
// where it could not, or where the platform has no such limit.
bool raiseDescriptorLimit();

// Descriptors are handed out lowest first: a connection whose descriptor lies
// below this number leaves at least DescriptorMargin of them free.
qintptr descriptorCeiling();

// The number of connection threads the process may hold at once: the
// smallest of the soft process limit and the kernel's limits on threads,
// thread IDs and memory maps, less ThreadMargin.
int threadCeiling();

} // namespace ConnectionLimits

#endif // CONNECTIONLIMITS_H
