#pragma once
// Acting as another user in a test: a forked child that takes the identity of
// `nobody` runs a piece of work. Only root can do it; tests skip otherwise.

#include <functional>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

inline constexpr uid_t OtherUid = 65534; // nobody
inline constexpr gid_t OtherGid = 65534; // nogroup

inline bool canActAsOtherUser()
{
    return ::getuid() == 0;
}

// Runs `work` as the other user in a child and returns its result (0 to 255),
// or -1 when the child failed.
inline int runAsOtherUser(const std::function<int()> &work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(OtherGid) != 0 || ::setuid(OtherUid) != 0)
            ::_exit(255);
        ::_exit(work());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A child that runs `take` as the other user and then stays, holding what it
// took, until the object goes. ready() tells whether `take` succeeded.
class OtherUserHolding
{
public:
    explicit OtherUserHolding(const std::function<bool()> &take)
    {
        int toParent[2], toChild[2];
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            char ok = 0;
            if (::setgid(OtherGid) == 0 && ::setuid(OtherUid) == 0 && take())
                ok = 1;
            (void)!::write(toParent[1], &ok, 1);
            char byte;
            (void)!::read(toChild[0], &byte, 1); // until the parent closes its end
            ::_exit(0);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        m_release = toChild[1];
        char ok = 0;
        m_ready = m_child > 0 && ::read(toParent[0], &ok, 1) == 1 && ok == 1;
        ::close(toParent[0]);
    }
    ~OtherUserHolding()
    {
        if (m_release >= 0)
            ::close(m_release);
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    OtherUserHolding(const OtherUserHolding &) = delete;
    OtherUserHolding &operator=(const OtherUserHolding &) = delete;

    bool ready() const { return m_ready; }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_ready = false;
};
