// The started program of the start-up tests: writes its process id to
// DIR/pid and its open descriptors, one a line and in order, to DIR/fds, then
// stays for SECONDS, as an installer would.
//   fd_recorder DIR SECONDS

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    const std::string dir = argv[1];
    std::vector<int> open;
    if (DIR *listing = opendir("/proc/self/fd")) {
        const int own = dirfd(listing);
        while (dirent *entry = readdir(listing)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
                open.push_back(std::atoi(entry->d_name));
        }
        closedir(listing);
    }
    std::sort(open.begin(), open.end());
    if (FILE *pid = std::fopen((dir + "/pid").c_str(), "w")) {
        std::fprintf(pid, "%d\n", int(getpid()));
        std::fclose(pid);
    }
    const std::string fds = dir + "/fds";
    if (FILE *out = std::fopen((fds + ".tmp").c_str(), "w")) {
        for (int fd : open)
            std::fprintf(out, "%d\n", fd);
        std::fclose(out);
        std::rename((fds + ".tmp").c_str(), fds.c_str());
    }
    sleep(unsigned(std::atoi(argv[2])));
    return 0;
}
