#pragma once
// Tests and benchmarks that shape their own network or mount their own file
// systems run again inside namespaces of their own, made with unshare(1), so
// that nothing they do reaches the machine. That needs root.

#include <initializer_list>

// The process runs itself again under `unshare OPTIONS -- argv...`, marked by
// the environment variable `mark`. Returns -1 in the process that is already
// inside, which goes on; otherwise the code the caller returns: `skipCode` when
// there is no root or unshare cannot make the namespaces (`what` names the
// program in the line that says so), 1 when the program could not be run again.
int enterOwnNamespaces(int argc, char *argv[], const char *mark,
                       std::initializer_list<const char *> unshareOptions, const char *what,
                       int skipCode);
