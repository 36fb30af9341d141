#include "platform/OpenFiles.h"

#include <sys/resource.h>

namespace Platform {

namespace {
// written once at start, before any other thread runs; read in forked children
rlimit started{};
bool remembered = false;
} // namespace

void rememberOpenFileLimit()
{
    remembered = ::getrlimit(RLIMIT_NOFILE, &started) == 0;
}

void restoreOpenFileLimit()
{
    if (!remembered)
        return;
    rlimit now{};
    if (::getrlimit(RLIMIT_NOFILE, &now) != 0 || now.rlim_cur == started.rlim_cur)
        return;
    // the soft limit only: the hard one may have been lowered meanwhile
    now.rlim_cur = started.rlim_cur <= now.rlim_max ? started.rlim_cur : now.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &now);
}

} // namespace Platform
