/*
 * Runs the scripted HTTP server declared in the header, plus the request-parsing helpers tests use
 * on what it records. One thread accepts loopback connections and starts a thread per connection.
 * Each connection thread reads whole requests, records them and picks a reply under mutex_, then
 * sends the reply outside the lock. The destructor stops everything through two channels:
 * stopping_ with changed_ wakes threads in pause or a hang, and a byte on stopPipe_ wakes threads
 * blocked in poll. Each change to requests_ or repliesSent_ is made under mutex_ and followed by
 * notifying changed_.
 */
#include "support/httpcapture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pv::test {

namespace {

// Only ASCII letters change; other bytes pass through, which is enough for header names.
std::string lowered(std::string s) {
    for (char& c : s)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

// The length of the request in `raw` once its head and body are complete, or 0.
std::size_t completeLength(const std::string& raw) {
    // Without the blank line the head is still arriving, so nothing is complete yet.
    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos)
        return 0;
    // Only the head is parsed, to read Content-Length; a missing one gives atol 0, so the head
    // alone is complete. Example: blank line at 40 and Content-Length 10 need 40 + 4 + 10 = 54
    // bytes; 50 bytes so far give 0, while 60 give 54 and leave 6 bytes for the next request.
    const CapturedRequest r = parseRequest(raw.substr(0, end + 4));
    const std::size_t body =
        static_cast<std::size_t>(std::atol(r.header("Content-Length").c_str()));
    return raw.size() >= end + 4 + body ? end + 4 + body : 0;
}

} // namespace

// The reason phrase is always "Scripted" and Content-Length is computed from the body, so callers
// leave it out of headers, whose lines must already end in CR LF.
std::string httpReply(int status, const std::string& body, const std::string& headers) {
    return "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Compares the lowered name plus a colon with the line's start, so "content-length" finds
// "Content-Length:  12" and returns "12" once the spaces are skipped; the colon keeps a name from
// matching a longer name it merely begins.
std::string CapturedRequest::header(const std::string& name) const {
    const std::string wanted = lowered(name) + ":";
    for (const std::string& line : headers) {
        if (lowered(line.substr(0, wanted.size())) == wanted) {
            std::size_t at = wanted.size();
            while (at < line.size() && line[at] == ' ')
                ++at;
            return line.substr(at);
        }
    }
    return {};
}

// Without a blank line the whole input is the head and the body stays empty. The text after the
// last CR LF is a line too, so an empty head still gives one empty request line.
CapturedRequest parseRequest(const std::string& raw) {
    CapturedRequest r;
    const std::size_t end = raw.find("\r\n\r\n");
    const std::string head = raw.substr(0, end);
    if (end != std::string::npos)
        r.body = raw.substr(end + 4);
    std::size_t start = 0;
    bool first = true;
    while (start <= head.size()) {
        std::size_t eol = head.find("\r\n", start);
        if (eol == std::string::npos)
            eol = head.size();
        std::string line = head.substr(start, eol - start);
        if (first)
            r.requestLine = line;
        else
            r.headers.push_back(line);
        first = false;
        // Stepping past the head's end (to head.size() + 2) is what ends the loop after the last
        // line.
        start = eol + 2;
    }
    return r;
}

// If pipe, socket, bind, listen or getsockname fails, the constructor returns with port_ still 0
// and no accept thread.
HttpCapture::HttpCapture() {
    if (pipe(stopPipe_) != 0)
        return;
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then reads back the one it chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listenFd_, 64) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// stopping_ wakes threads in pause or in a hanging answer, and the pipe byte wakes every poll; the
// byte is never read, so later polls see it too. The accept thread is joined first because only it
// adds to connections_, which is then walked without the lock.
HttpCapture::~HttpCapture() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (stopPipe_[1] >= 0)
        (void)!write(stopPipe_[1], "x", 1);
    if (acceptThread_.joinable())
        acceptThread_.join();
    for (std::thread& t : connections_)
        t.join();
    if (listenFd_ >= 0)
        close(listenFd_);
    for (int fd : stopPipe_) {
        if (fd >= 0)
            close(fd);
    }
}

std::string HttpCapture::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// Entries match arrival numbers over the server's whole life: a script set after two requests have
// arrived starts with its third entry.
void HttpCapture::script(std::vector<ScriptedReply> replies) {
    std::lock_guard lock(mutex_);
    script_ = std::move(replies);
}

void HttpCapture::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void HttpCapture::setKeepAlive(bool keepAlive) {
    std::lock_guard lock(mutex_);
    keepAlive_ = keepAlive;
}

std::size_t HttpCapture::connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return connectionsAccepted_;
}

std::vector<std::string> HttpCapture::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool HttpCapture::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool HttpCapture::waitForReplies(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return repliesSent_ >= count; });
}

// The predicate is true once stopping_ is set, so this returns false then, and true after the
// whole of d passes quietly.
bool HttpCapture::pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, d, [&] { return stopping_; });
}

// poll waits without a time limit on the listener and the stop pipe; a readable stop pipe ends the
// loop before any further accept, and an interrupted poll goes round again.
void HttpCapture::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The count and the new thread change under one lock.
        std::lock_guard lock(mutex_);
        ++connectionsAccepted_;
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

// raw can hold bytes past the current request; they stay for the next round, so pipelined requests
// are answered in turn.
void HttpCapture::serve(int fd) {
    std::string raw; // bytes read and not yet answered
    for (bool first = true;; first = false) {
        // Read one request: its head, and as much body as its Content-Length announces. A
        // first request must come soon; a kept-alive connection waits for the client.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool closed = false;
        // Each poll waits at most 100 ms, so the five-second limit and the stop pipe are checked
        // often.
        while (completeLength(raw) == 0 && (!first || std::chrono::steady_clock::now() < giveUp)) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (poll(fds, 2, 100) < 0 && errno != EINTR)
                break;
            if (fds[1].revents) {
                closed = true;
                break;
            }
            if (!(fds[0].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed = true;
                break;
            }
            raw.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t length = completeLength(raw);
        // The connection ends unanswered when nothing came, when the peer or the server closed
        // mid-request, or when a later request is incomplete; a first request still incomplete
        // after five seconds without a close is recorded and answered as it stands.
        if (raw.empty() || (closed && length == 0) || (!first && length == 0))
            break;
        const std::string request = length ? raw.substr(0, length) : raw;
        raw.erase(0, length ? length : raw.size());

        ScriptedReply reply;
        Responder responder;
        bool keepAlive = false;
        {
            std::lock_guard lock(mutex_);
            // The arrival number is taken while the request is recorded under the same lock, so
            // two connections never get the same script entry.
            const std::size_t index = requests_.size();
            requests_.push_back(request);
            if (index < script_.size())
                reply = script_[index];
            else
                responder = responder_;
            keepAlive = keepAlive_;
        }
        changed_.notify_all();
        if (responder)
            reply = responder(request);
        if (!answer(fd, reply) || !keepAlive || reply.closeAfter)
            break;
    }
    close(fd);
}

// send may take only part of the data, hence the loop; MSG_NOSIGNAL makes a vanished peer give an
// error instead of a SIGPIPE that would end the test process.
bool HttpCapture::sendAll(int fd, const char* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// A drop returns before anything is sent or counted; a hang returns only once the server stops; an
// empty reply that is not a hang becomes an empty 200 reply.
bool HttpCapture::answer(int fd, const ScriptedReply& given) {
    ScriptedReply reply = given;
    if (reply.drop)
        return false;
    if (reply.bytes.empty() && !reply.hang)
        reply.bytes = httpReply(200, "");
    if (reply.hang) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_; });
        return false;
    }
    if (!pause(reply.delay))
        return false;
    bool whole = true;
    if (reply.bytesPerSecond == 0) {
        whole = sendAll(fd, reply.bytes.data(), reply.bytes.size());
        // Padding is sent from one 64 KiB block of 'z', so a large padding never needs a buffer of
        // its full size.
        const std::string filler(64 * 1024, 'z');
        for (std::size_t left = reply.padding; whole && left > 0;) {
            const std::size_t n = std::min(left, filler.size());
            whole = sendAll(fd, filler.data(), n);
            left -= n;
        }
    } else {
        // Ten slices a second; the head goes out at once.
        const std::size_t head = reply.bytes.find("\r\n\r\n");
        std::size_t at = head == std::string::npos ? 0 : head + 4;
        whole = sendAll(fd, reply.bytes.data(), at);
        const std::size_t total = reply.bytes.size() + reply.padding;
        // Example: 1000 bytes per second gives 100-byte slices every 100 ms; a 200-byte reply
        // whose head ends at 60 sends 60 bytes at once, then 100 and 40. Rates under 10 still send
        // one byte per slice.
        const std::size_t slice = std::max<std::size_t>(1, reply.bytesPerSecond / 10);
        while (whole && at < total) {
            if (!pause(std::chrono::milliseconds(100)))
                return false;
            const std::size_t end = std::min(total, at + slice);
            std::string piece;
            for (std::size_t i = at; i < end; ++i)
                piece.push_back(i < reply.bytes.size() ? reply.bytes[i] : 'z');
            whole = sendAll(fd, piece.data(), piece.size());
            at = end;
        }
    }
    {
        // Reached only when the reply was neither dropped, hung nor cut short by a stop during a
        // pause; waiters on waitForReplies are woken after the count.
        std::lock_guard lock(mutex_);
        ++repliesSent_;
    }
    changed_.notify_all();
    return whole;
}

// Bound to port 0 so the kernel picks a free port, then never listened on, so connections are
// refused while this socket keeps the port; port_ stays 0 if any step fails.
RefusingPort::RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0)
        close(fd_);
}

std::string RefusingPort::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

} // namespace pv::test
