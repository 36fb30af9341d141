/*
 * Replaces the process with unshare, which starts the same program again; a trial run comes first,
 * so a machine that cannot do it yields a skip and not a failure.
 */
#include "OwnNamespace.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

int enterOwnNamespaces(int argc, char *argv[], const char *mark,
                       std::initializer_list<const char *> unshareOptions, const char *what,
                       int skipCode)
{
    if (std::getenv(mark))
        return -1;
    if (geteuid() != 0) {
        std::printf("%s skipped: it needs root for namespaces of its own\n", what);
        return skipCode;
    }
    std::string probe = "unshare";
    for (const char *option : unshareOptions)
        probe += std::string(" ") + option;
    probe += " true >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
        std::printf("%s skipped: unshare cannot make its namespaces here\n", what);
        return skipCode;
    }
    // Set before the exec, since the new process inherits it and stops at the first check; without
    // it the program would start itself again and again.
    setenv(mark, "1", 1);
    std::vector<char *> args{const_cast<char *>("unshare")};
    for (const char *option : unshareOptions)
        args.push_back(const_cast<char *>(option));
    args.push_back(const_cast<char *>("--"));
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    // Reached only when execvp failed.
    std::perror("unshare");
    return 1;
}
