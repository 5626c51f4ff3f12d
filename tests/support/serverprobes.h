#ifndef SERVERPROBES_H
#define SERVERPROBES_H

#include <QtGlobal>

// The accept-queue limit of the listening IPv4 TCP socket on `port`, as the
// kernel's socket diagnostics report it; -1 where it cannot be read.
int listenBacklog(quint16 port);

// Entries of /proc/self/fd and /proc/self/task; -1 where there are none.
int openDescriptorCount();
int processThreadCount();

#endif // SERVERPROBES_H
