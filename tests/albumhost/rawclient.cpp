/*
 * A small blocking HTTP/1.1 client over loopback TCP for tests. connectTo opens a socket, sendAll
 * writes a request, and readReply or readReplyWith gather bytes into a RawReply until
 * Content-Length is met, the peer closes, or a single deadline passes. parse is the shared step:
 * every call re-reads raw from the start and refills status, headers, body and contentLength, so
 * it can run again after each chunk. splitReplies uses the same parse to cut pipelined answers
 * apart, and rawGet joins the steps into one request on one connection.
 */
#include "rawclient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace albumhost::test {

namespace {

// ASCII comparison that ignores case, as header names need; the casts keep tolower defined for
// bytes above 127.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Parses what has arrived so far; true once the whole answer is there.
bool parse(RawReply& r) {
    // Nothing is parsed until the blank line that ends the headers has arrived.
    std::size_t end = r.raw.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    // Cleared because parse runs again on the same reply each time more bytes come.
    r.headers.clear();
    std::size_t lineEnd = r.raw.find("\r\n");
    const std::string statusLine = r.raw.substr(0, lineEnd);
    // The code starts at index 9, after "HTTP/1.1 ", and 12 characters are needed for three
    // digits; a shorter line leaves status as it was.
    if (statusLine.size() >= 12)
        r.status = std::atoi(statusLine.c_str() + 9);
    std::size_t at = lineEnd + 2;
    while (at < end) {
        std::size_t next = r.raw.find("\r\n", at);
        std::string line = r.raw.substr(at, next - at);
        std::size_t colon = line.find(':');
        // A line without a colon is skipped; spaces after the colon are dropped, but trailing ones
        // are kept.
        if (colon != std::string::npos) {
            std::size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ')
                ++v;
            r.headers.emplace_back(line.substr(0, colon), line.substr(v));
        }
        at = next + 2;
    }
    const std::string length = r.header("Content-Length");
    // With no Content-Length the value is -1, and parse never reports the answer whole, so reading
    // goes on until close or deadline.
    r.contentLength = length.empty() ? -1 : std::atoll(length.c_str());
    r.body = r.raw.substr(end + 4);
    // >= rather than ==, since raw may already hold bytes of a following answer on the same
    // connection.
    return r.contentLength >= 0 && static_cast<long long>(r.body.size()) >= r.contentLength;
}

} // namespace

std::string RawReply::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

// Unlike parse, this needs the body exactly as long as announced, so a body carrying extra bytes
// does not count.
bool RawReply::complete() const {
    return status != 0 && contentLength >= 0 &&
           static_cast<long long>(body.size()) == contentLength;
}

int connectTo(int port, const std::string& from) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (!from.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The connection always goes to the loopback address.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void readReply(int fd, RawReply& reply, int timeoutMs, bool untilClose) {
    readReplyWith(
        [fd](char* buffer, std::size_t size, int waitMs) -> long {
            pollfd p{fd, POLLIN, 0};
            // A poll timeout or error returns -1, so readReplyWith keeps waiting until its
            // deadline; a recv error is mapped to 0 and treated as a close.
            if (::poll(&p, 1, waitMs) <= 0)
                return -1;
            return std::max<long>(0, ::recv(fd, buffer, size, 0));
        },
        reply, timeoutMs, untilClose);
}

void readReplyWith(const Receive& receive, RawReply& reply, int timeoutMs, bool untilClose) {
    // One deadline covers the whole answer; each wait is given only the time left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[16384];
    for (;;) {
        // With untilClose, the early return is skipped and bytes are read until the peer closes or
        // time runs out, then parsed once.
        if (!untilClose && parse(reply))
            return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            reply.timedOut = true;
            parse(reply);
            return;
        }
        const long n = receive(buffer, sizeof buffer, static_cast<int>(left));
        // Nothing came in this wait; the deadline check at the top of the loop ends the reading.
        if (n < 0)
            continue;
        if (n == 0) {
            parse(reply);
            return;
        }
        reply.raw.append(buffer, static_cast<std::size_t>(n));
    }
}

// Polls in 20 ms steps. A recv of 0 or an error counts as closed, and data is appended while
// waiting goes on.
bool closedWithin(int fd, int timeoutMs, std::string* received) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
        if (received)
            received->append(buffer, static_cast<std::size_t>(n));
    }
    return false;
}

Held::~Held() {
    for (int fd : fds)
        ::close(fd);
}

// Each round parses from at, then trims body and raw to the announced length so the next answer
// starts right after. For example, two answers with 40-byte heads and 10-byte bodies give length
// 50, and then at = 50. The loop stops at the first incomplete answer or at one without
// Content-Length.
std::vector<RawReply> splitReplies(const std::string& raw) {
    std::vector<RawReply> replies;
    std::size_t at = 0;
    for (;;) {
        RawReply r;
        r.raw = raw.substr(at);
        if (!parse(r))
            break;
        const std::size_t headEnd = r.raw.find("\r\n\r\n") + 4;
        const std::size_t length = headEnd + static_cast<std::size_t>(r.contentLength);
        r.body.resize(static_cast<std::size_t>(r.contentLength));
        r.raw.resize(length);
        at += length;
        replies.push_back(std::move(r));
    }
    return replies;
}

RawReply rawGet(int port, const std::string& target, const std::vector<std::string>& extra,
                int timeoutMs) {
    RawReply reply;
    int fd = connectTo(port);
    if (fd < 0)
        return reply;
    reply.connected = true;
    // A failed send leaves the reply empty but connected. Reading until close fits the Connection:
    // close the request carries.
    if (sendAll(fd, getRequest(port, target, extra)))
        readReply(fd, reply, timeoutMs, true);
    ::close(fd);
    return reply;
}

std::string getRequest(int port, const std::string& target, const std::vector<std::string>& extra) {
    std::string request = "GET " + target + " HTTP/1.1\r\nConnection: close\r\n";
    bool host = false;
    for (const std::string& line : extra) {
        request += line + "\r\n";
        // Only the first five characters are compared, ignoring case; a shorter line gives a
        // shorter substring and never matches.
        host = host || sameName(line.substr(0, 5), "Host:");
    }
    if (!host)
        request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    return request + "\r\n";
}

} // namespace albumhost::test
