// Threads that carry out transfers. Each keeps one libcurl handle for its whole life, so the
// connections it opened stay open for the next transfer it runs, whichever crew or request
// that transfer belongs to; a handle never leaves its thread. A thread that has had nothing
// to do for a while ends and closes its connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

typedef void CURL;

namespace pv {

// Starts `job` on an idle transfer thread, or on a new one when none is idle. false: no
// thread could be had and the job will never run. `then`, when given, runs after the job
// once the thread is ready for the next one, so that a caller woken by it finds the thread,
// and its connections, idle.
bool startTransferJob(std::function<void()> job, std::function<void()> then = {});

// Runs `job` on a transfer thread and returns when it has run; on the calling thread when
// no transfer thread can be had. Exceptions do not leave `job`.
void runTransferJob(const std::function<void()>& job);

// The calling thread's libcurl handle, made on first use and cleaned up when the thread
// ends; null when none can be made.
CURL* threadTransferHandle();

// Transfer threads alive now, busy or idle.
std::size_t transferThreadCount();

} // namespace pv
