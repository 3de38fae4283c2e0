// A minimal HTTP client over a plain socket, so that the tests see exactly what the host
// sends: nothing at all, half a body, or no answer within a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace albumhost::test {

struct RawReply {
    bool connected = false;
    bool timedOut = false; // nothing more came within the time, the connection still open
    std::string raw;       // every byte received
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    long long contentLength = -1;

    std::string header(std::string_view name) const;
    // Headers parsed and the body as long as announced.
    bool complete() const;
};

// GET target (sent exactly as given) with "Connection: close" and the extra header lines
// (a Host line among them replaces the default one).
RawReply rawGet(int port, const std::string& target, const std::vector<std::string>& extra = {},
                int timeoutMs = 5000);

// Reads one answer from a connected socket into reply; for keep-alive use.
void readReply(int fd, RawReply& reply, int timeoutMs, bool untilClose);
// What readReply reads with: at most size bytes into buffer, waiting up to waitMs; the count
// read, 0 once the connection has ended, < 0 when nothing came.
using Receive = std::function<long(char* buffer, std::size_t size, int waitMs)>;
void readReplyWith(const Receive& receive, RawReply& reply, int timeoutMs, bool untilClose);
// The GET rawGet sends.
std::string getRequest(int port, const std::string& target, const std::vector<std::string>& extra);
// from: the local address to connect from (127.0.0.x stands for a client of its own);
// empty: the system's choice.
int connectTo(int port, const std::string& from = {});
bool sendAll(int fd, const std::string& bytes);
// Whether the peer closed the connection (or reset it) within timeoutMs; what it sent until
// then is appended to received.
bool closedWithin(int fd, int timeoutMs, std::string* received = nullptr);
// Sockets a test holds open, closed when it goes.
struct Held {
    std::vector<int> fds;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();
};
// Answers that arrived one after another on one connection, split; the bytes after the last
// whole one are left out.
std::vector<RawReply> splitReplies(const std::string& raw);

} // namespace albumhost::test
