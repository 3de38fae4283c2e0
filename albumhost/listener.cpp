#include "listener.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace albumhost {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Connections waiting to be accepted: bursts of clients wait here rather than being turned
// away by the kernel.
constexpr int listenBacklog = 1024;
// Out of descriptors, accepting is tried again after this.
constexpr auto acceptRetry = std::chrono::milliseconds(50);
// What a client past the limits gets, before its connection is closed.
constexpr std::string_view refusal = "HTTP/1.1 503 Service Unavailable\r\n"
                                     "Retry-After: 1\r\nContent-Length: 0\r\n"
                                     "Connection: close\r\n\r\n";

} // namespace

// Each io context is run by one thread of its own: a connection's handlers never run at
// once, and no thread is woken to take over another's work (which, with many threads on one
// context, cost more than the serving itself).
struct Listener::Serving {
    // One context more than there are serving threads: the first only accepts, so that an
    // answer slow to build never keeps new clients waiting.
    explicit Serving(int threadCount) : contexts(makeContexts(std::max(1, threadCount) + 1)) {}
    static std::vector<std::unique_ptr<net::io_context>> makeContexts(int count) {
        std::vector<std::unique_ptr<net::io_context>> made;
        for (int i = 0; i < std::max(1, count); ++i)
            made.push_back(std::make_unique<net::io_context>(1));
        return made;
    }
    static std::vector<net::executor_work_guard<net::io_context::executor_type>>
    guards(const std::vector<std::unique_ptr<net::io_context>>& contexts) {
        std::vector<net::executor_work_guard<net::io_context::executor_type>> made;
        for (const auto& c : contexts)
            made.push_back(net::make_work_guard(*c));
        return made;
    }
    // Declared first, destroyed last: whatever is left holding a socket goes before them.
    std::vector<std::unique_ptr<net::io_context>> contexts;
    // A context without a connection yet would otherwise find nothing to do and return.
    std::vector<net::executor_work_guard<net::io_context::executor_type>> idle = guards(contexts);
    tcp::acceptor acceptor{*contexts.front()};
    net::steady_timer retry{*contexts.front()};
    std::vector<std::thread> threads;
    std::size_t next = 0; // the context of the next connection
};

Listener::Listener(ListenerSettings settings, std::shared_ptr<const Handler> handler)
    : settings_(std::move(settings)), handler_(std::move(handler)) {}

Listener::~Listener() {
    stop();
}

bool Listener::start(const std::string& address, int port, std::string& error) {
    if (serving_)
        return true;
    auto serving = std::make_unique<Serving>(settings_.threads);
    error_code ec;
    const auto ip = net::ip::make_address(address.empty() ? "0.0.0.0" : address, ec);
    tcp::acceptor& acceptor = serving->acceptor;
    if (!ec)
        acceptor.open(tcp::endpoint(ip, 0).protocol(), ec);
    // Not SO_REUSEPORT: a second host on a taken port must fail instead of sharing it.
    if (!ec)
        acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(tcp::endpoint(ip, static_cast<unsigned short>(port)), ec);
    if (!ec)
        acceptor.listen(listenBacklog, ec);
    if (ec) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    port_ = acceptor.local_endpoint().port();
    accepted_ = 0;
    serving_ = std::move(serving);
    accept();
    for (auto& context : serving_->contexts)
        serving_->threads.emplace_back([c = context.get()] { c->run(); });
    return true;
}

void Listener::accept() {
    Serving& s = *serving_;
    // Connections are dealt to the serving contexts in turn.
    net::io_context& context = *s.contexts[1 + s.next++ % (s.contexts.size() - 1)];
    s.acceptor.async_accept(context, [this](error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !serving_->acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors, most likely: wait for some to be freed rather than spin.
            serving_->retry.expires_after(acceptRetry);
            serving_->retry.async_wait([this](error_code e) {
                if (!e)
                    accept();
            });
            return;
        }
        admit(std::move(socket));
        accept();
    });
}

void Listener::admit(tcp::socket socket) {
    const std::uint64_t number = ++accepted_;
    error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec)
        return;
    const std::string client = peer.address().to_string();
    {
        std::lock_guard lock(mutex_);
        int& fromClient = perClient_[client];
        if (static_cast<int>(open_.size()) >= settings_.maxConnections ||
            fromClient >= settings_.maxConnectionsPerClient) {
            if (fromClient == 0)
                perClient_.erase(client);
            // Refused at once, without waiting for its request: it holds nothing here. Over
            // TLS the 503 would cost a handshake, the dearest part of a connection, so the
            // client is only closed on.
            socket.non_blocking(true, ec);
            if (!settings_.connection.tls)
                socket.write_some(net::buffer(refusal), ec);
            socket.close(ec);
            return;
        }
        ++fromClient;
        open_[number]; // taken before the connection can end
    }
    auto connection = startConnection(std::move(socket), settings_.connection, handler_, number,
                                      [this, number, client] { ended(number, client); });
    std::lock_guard lock(mutex_);
    auto it = open_.find(number);
    if (it != open_.end())
        it->second = connection;
}

void Listener::ended(std::uint64_t number, const std::string& client) {
    std::lock_guard lock(mutex_);
    open_.erase(number);
    auto it = perClient_.find(client);
    if (it != perClient_.end() && --it->second <= 0)
        perClient_.erase(it);
    if (open_.empty())
        allEnded_.notify_all();
}

void Listener::stop() {
    if (!serving_)
        return;
    Serving& s = *serving_;
    // Accepting ends first, so that no connection starts after the others were closed.
    // A mutex and condition rather than a promise: the waiter may return and reuse this stack
    // only once the serving thread has let go of the lock, never while it still touches it.
    std::mutex closedMutex;
    std::condition_variable closedCondition;
    bool closed = false;
    net::post(*s.contexts.front(), [&] {
        error_code ignored;
        s.acceptor.close(ignored);
        s.retry.cancel();
        std::lock_guard lock(closedMutex);
        closed = true;
        closedCondition.notify_one();
    });
    {
        std::unique_lock lock(closedMutex);
        closedCondition.wait(lock, [&closed] { return closed; });
    }
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::unique_lock lock(mutex_);
        for (auto& [number, weak] : open_) {
            if (auto c = weak.lock())
                connections.push_back(std::move(c));
        }
    }
    for (auto& c : connections)
        c->close();
    connections.clear();
    {
        // A connection busy building an answer ends when that is done.
        std::unique_lock lock(mutex_);
        allEnded_.wait_for(lock, std::chrono::seconds(5), [this] { return open_.empty(); });
    }
    for (auto& context : s.contexts)
        context->stop();
    for (std::thread& t : s.threads)
        t.join();
    serving_.reset(); // handlers never run are destroyed here, and their connections with them
    std::lock_guard lock(mutex_);
    open_.clear();
    perClient_.clear();
}

} // namespace albumhost
