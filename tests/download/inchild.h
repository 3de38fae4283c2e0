// Code run in a forked child, as another process sharing a file or a lock would: what it
// returns comes back to the test as text. The child only runs the given code and ends with
// _exit, so the parent's threads and test state are never touched from it.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pv::test {

struct ChildOutcome {
    bool exited = false; // ended by _exit; false: killed, or no child
    std::string text;    // what the body returned
};

// Starts `body` in a child; its answer is read back by finishChild.
struct Child {
    pid_t pid = -1;
    int answer = -1; // read end of the pipe
};

inline Child startChild(const std::function<std::string()>& body) {
    Child child;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return child;
    child.pid = ::fork();
    if (child.pid == 0) {
        ::close(pipeEnds[0]);
        const std::string text = body();
        std::size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(pipeEnds[1], text.data() + written, text.size() - written);
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    if (child.pid < 0)
        ::close(pipeEnds[0]);
    else
        child.answer = pipeEnds[0];
    return child;
}

inline ChildOutcome finishChild(Child& child) {
    ChildOutcome outcome;
    if (child.pid < 0)
        return outcome;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(child.answer, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            outcome.text.append(buffer, static_cast<std::size_t>(n));
    ::close(child.answer);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    child.pid = -1;
    return outcome;
}

inline ChildOutcome inChild(const std::function<std::string()>& body) {
    Child child = startChild(body);
    return finishChild(child);
}

// In a child: a mount namespace of its own, so that what it mounts (a small tmpfs, a folder
// made read-only) is gone with it. As root, the namespace alone; otherwise a user namespace
// where the process counts as root. Empty when it worked, else why not.
inline std::string privateMounts() {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return "no mount namespace (unshare: " + std::to_string(errno) + ")";
        const auto put = [](const char* path, const std::string& text) {
            const int fd = ::open(path, O_WRONLY);
            const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) ==
                                           static_cast<ssize_t>(text.size());
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        put("/proc/self/setgroups", "deny");
        if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "no user namespace mapping";
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "mounts not made private (" + std::to_string(errno) + ")";
    return {};
}

} // namespace pv::test
