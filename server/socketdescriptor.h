#ifndef SOCKETDESCRIPTOR_H
#define SOCKETDESCRIPTOR_H

#include <QtGlobal>

// Closes an accepted descriptor that no socket took over, so none is left open.
void closeSocketDescriptor(qintptr descriptor);

// Raises the accept queue of a listening socket to the system's maximum.
// Returns false where the platform offers no way to do it.
bool raiseListenBacklog(qintptr descriptor);

#endif // SOCKETDESCRIPTOR_H
