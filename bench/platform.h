// The window system the GUI benchmarks run on. `xcb` against an X server of their own
// (Xvfb), as a user's window meets it: every event served and every repaint go over the X
// connection. `offscreen` leaves the X connection out. Chosen by --platform=xcb|offscreen
// or PICVORA_BENCH_PLATFORM; xcb by default when Xvfb is installed.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>

namespace bench {

// The executable `name` found along PATH; empty when there is none.
inline std::string onPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Starts Xvfb on a display number it picks itself (-displayfd), listening on its local
// socket only; it dies with this process. The display (":N"), or empty on failure.
inline std::string startXvfb(const std::string& xvfb) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        const std::string fd = std::to_string(fds[1]);
        ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buffer[32];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    const auto end = number.find('\n');
    if (end == std::string::npos || end == 0) {
        ::kill(pid, SIGKILL);
        return {};
    }
    return ":" + number.substr(0, end);
}

// Call before the QApplication is made; takes --platform=... out of argv. The platform in
// use ("xcb" or "offscreen"), or empty when xcb was asked for and no X server could start.
inline std::string choosePlatform(int& argc, char** argv) {
    std::string wanted;
    if (const char* env = std::getenv("PICVORA_BENCH_PLATFORM"))
        wanted = env;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.rfind("--platform=", 0) == 0)
            wanted = arg.substr(std::strlen("--platform="));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    const std::string xvfb = onPath("Xvfb");
    if (wanted.empty())
        wanted = xvfb.empty() ? "offscreen" : "xcb";
    if (wanted != "xcb") {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return "offscreen";
    }
    const std::string display = xvfb.empty() ? std::string() : startXvfb(xvfb);
    if (display.empty()) {
        std::fprintf(stderr, "xcb asked for, but no X server (Xvfb) could be started\n");
        return {};
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return "xcb";
}

// A window shown on xcb is painted once the X server has mapped and exposed it; offscreen at
// once. Waits up to 10 s for that.
inline void waitUntilExposed(QWidget* window) {
    QElapsedTimer clock;
    clock.start();
    while (window->windowHandle() && !window->windowHandle()->isExposed() &&
           clock.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
}

} // namespace bench
