#ifndef SERVERPROBES_H
#define SERVERPROBES_H

#include <QtGlobal>

// A loopback port that was free a moment ago; 0 when none could be had.
// Another process may take it before it is used, so callers retry.
quint16 freeLoopbackPort();

// The accept-queue limit of the listening IPv4 TCP socket on `port`, as the
// kernel's socket diagnostics report it; -1 where it cannot be read.
int listenBacklog(quint16 port);

// Entries of /proc/self/fd and /proc/self/task; -1 where there are none.
int openDescriptorCount();
int processThreadCount();

#endif // SERVERPROBES_H
