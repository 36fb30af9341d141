// sitecode HOST           prints the site code of a shop's host name
// sitecode --decode CODE  prints the host name that the program reads from CODE

#include "store/SiteCode.h"
#include "tools/sitecode/SiteCodeEncoder.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

static int usage()
{
    std::fputs("usage: sitecode HOST\n       sitecode --decode CODE\n", stderr);
    return 2;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    if (args.size() == 2 && args[0] == QLatin1String("--decode")) {
        std::printf("%s\n", qPrintable(DecodeSiteCode(args[1])));
        return 0;
    }
    if (args.size() != 1 || args[0].startsWith(QLatin1Char('-')) || args[0].isEmpty())
        return usage();

    const QString host = args[0];
    const auto code = encodeSiteCode(host);
    if (!code) {
        std::fprintf(stderr,
                     "sitecode: \"%s\" holds a character that a site code cannot carry; "
                     "a host name may use only a-z, 0-9, \"-\", \".\" and \"_\".\n",
                     qPrintable(host));
        return 2;
    }
    // the program saves no code whose host a resolver could not look up
    if (!isHostName(DecodeSiteCode(*code))) {
        std::fprintf(stderr,
                     "sitecode: \"%s\" is not a host name: it must be labels of 1 to 63 "
                     "characters joined by single dots, none beginning or ending with \"-\", "
                     "no dot at the end, 253 characters at most.\n",
                     qPrintable(host));
        return 2;
    }
    if (!isSiteCodeSet(*code))
        std::fprintf(stderr,
                     "sitecode: warning: a host of fewer than 4 characters gives a code that "
                     "the program takes as not set.\n");
    std::printf("%s\n", qPrintable(*code));
    return 0;
}
