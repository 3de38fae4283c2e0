// The listening socket and the threads that serve it: accepts connections, refuses those
// past the limits at once, and ends every connection on stop.
#pragma once

#include "connection.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace albumhost {

struct ListenerSettings {
    ConnectionSettings connection;
    int threads = 8;
    int maxConnections = 10000;
    int maxConnectionsPerClient = 256;
};

class Listener {
public:
    Listener(ListenerSettings settings, std::shared_ptr<const Handler> handler);
    ~Listener(); // stops
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds (port 0: a free one) and starts serving; false with error set when it cannot.
    bool start(const std::string& address, int port, std::string& error);
    // Ends every connection and returns when no thread is left serving.
    void stop();
    int port() const { return port_; }
    std::uint64_t accepted() const { return accepted_; }

private:
    struct Serving; // the io context, the acceptor, the threads
    void accept();
    void admit(boost::asio::ip::tcp::socket socket);
    void ended(std::uint64_t number, const std::string& client);

    ListenerSettings settings_;
    std::shared_ptr<const Handler> handler_;
    std::unique_ptr<Serving> serving_;
    int port_ = 0;
    std::atomic<std::uint64_t> accepted_{0};

    std::mutex mutex_; // the open connections
    std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> open_;
    std::map<std::string, int> perClient_;
    std::condition_variable allEnded_;
};

} // namespace albumhost
