// One client connection: reads requests one after another (pipelined ones included, in
// order), under deadlines, and sends each answer as its Reply says.
#pragma once

#include "exchange.h"

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>

namespace boost::asio::ssl {
class context;
}

namespace albumhost {

struct ConnectionSettings {
    int requestTimeoutMs = 10000;
    int idleTimeoutMs = 5000;
    int rttMs = 0;
    bool log = false;
    // Set: every connection is HTTPS, its handshake first, under the request deadline.
    std::shared_ptr<boost::asio::ssl::context> tls;
};

class Connection {
public:
    virtual ~Connection() = default;
    // From any thread: ends the connection at once.
    virtual void close() = 0;
};

// The socket's io context must be run by one thread: the connection's handlers, the request
// handler among them, run there. onEnd runs when the connection is gone.
std::shared_ptr<Connection> startConnection(boost::asio::ip::tcp::socket socket,
                                            const ConnectionSettings& settings,
                                            std::shared_ptr<const Handler> handler,
                                            std::uint64_t number, std::function<void()> onEnd);

} // namespace albumhost
