#pragma once

// The processes a server in another process started to serve its
// connections, for a test that holds (SIGSTOP) or drops (SIGKILL) them.

#include <QList>

class QProcess;

#include <sys/types.h>

// Children, grandchildren and so on, the deepest first.
QList<pid_t> DescendantsOf(pid_t process);
// Sends signal to the descendants of a running server; true when it has any.
bool SignalDescendants(const QProcess& server, int signal);
