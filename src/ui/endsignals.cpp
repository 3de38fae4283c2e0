#include "ui/endsignals.h"

#include "core/appstate.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pv {

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void onEndSignal(int signal) {
    // Async-signal-safe: one write, errno kept for the code the signal interrupted.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

void installEndSignals() {
    if (signalPipe[0] >= 0)
        return; // once per process
    // Non-blocking: a flood of signals must never block the handler on a full pipe.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return; // the signals keep their default action
    }
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char drained[16];
        while (::read(signalPipe[0], drained, sizeof drained) > 0) {
        }
        windowDestroyingStep();
    });

    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace pv
