#include "platform/StartProgram.h"

#include "platform/OpenFiles.h"

#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;
#endif

namespace Platform {

#ifdef Q_OS_LINUX
namespace {

// Starts the program detached, in a session of its own, with nothing open but
// the standard descriptors 0, 1 and 2. QProcess::startDetached passes on every
// descriptor not marked close-on-exec (the web engine's IPC sockets and shared
// memory among them), and a started program holding those keeps the engine's
// helper processes alive after this program has ended.
bool spawnDetached(const QString &program, const QStringList &arguments, const QString &folder)
{
    // everything is made ready before the fork: the child only calls posix_spawn
    const std::string path = QFile::encodeName(program).toStdString();
    const std::string directory = QFile::encodeName(folder).toStdString();
    std::vector<std::string> words{path};
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit().toStdString());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    bool ready = posix_spawn_file_actions_addchdir_np(&actions, directory.c_str()) == 0
                 && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0
                 && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID) == 0;

    bool started = false;
    if (ready) {
        // The program is started from a short-lived intermediate child, so it
        // is not this program's child: nothing here has to reap it, and it
        // lives on when this program ends at once.
        const pid_t intermediate = fork();
        if (intermediate == 0) {
            // the limit this program was started with, not the engine's
            restoreOpenFileLimit();
            pid_t pid;
            const int error =
                posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
            _exit(error == 0 ? 0 : 1);
        }
        if (intermediate > 0) {
            int status = 0;
            pid_t waited;
            do
                waited = waitpid(intermediate, &status, 0);
            while (waited < 0 && errno == EINTR);
            started = waited == intermediate && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

} // namespace
#endif

bool startProgram(const QString &program, const QStringList &arguments)
{
    const QFileInfo info(program);
    if (!info.isAbsolute() || !info.isFile())
        return false;
#ifdef Q_OS_LINUX
    return spawnDetached(info.absoluteFilePath(), arguments, info.absolutePath());
#else
    return QProcess::startDetached(info.absoluteFilePath(), arguments, info.absolutePath());
#endif
}

} // namespace Platform
