// A bound of its own for a test whose code could loop or wait for ever if it were faulty (a
// search for a free name, a page count, retries): past the bound the test executable says
// what was still running and ends with a failure, in seconds, instead of hanging the run
// until its overall time-out.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace pv::test {

class Deadline {
public:
    Deadline(std::chrono::milliseconds bound, std::string what);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread watcher_;
};

} // namespace pv::test
