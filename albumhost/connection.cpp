#include "connection.h"

#include "logline.h"
#include "ranges.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <type_traits>
#include <vector>

namespace albumhost {

namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What one request may hold: long enough for any real client, small enough that a
// connection's buffer stays small.
constexpr std::size_t headerLimit = 16 * 1024;
constexpr std::size_t bodyLimit = 64 * 1024;
constexpr std::size_t bufferLimit = headerLimit + bodyLimit;
// A file is read and sent this much at a time.
constexpr std::size_t pieceSize = 64 * 1024;
// What an idle TLS connection reads at once when its next request begins.
constexpr std::size_t firstReadSize = 4096;
// A throttled body goes out in a tenth of a second's worth at a time.
constexpr int throttleSlicesPerSecond = 10;

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

std::string text(boost::beast::string_view s) {
    return std::string(s.data(), s.size());
}

// TLS over the session's own socket.
using TlsStream = net::ssl::stream<tcp::socket&>;
struct NoTls {};

// A connection over a plain socket or over TLS: the same requests and answers, the TLS one
// with a handshake first and a close_notify last.
template <bool tls>
class Session final : public Connection, public std::enable_shared_from_this<Session<tls>> {
    using std::enable_shared_from_this<Session<tls>>::shared_from_this;

public:
    Session(tcp::socket socket, const ConnectionSettings& settings,
            std::shared_ptr<const Handler> handler, std::uint64_t number,
            std::function<void()> onEnd)
        : socket_(std::move(socket)), deadline_(socket_.get_executor()),
          pause_(socket_.get_executor()), buffer_(bufferLimit), settings_(settings),
          handler_(std::move(handler)), number_(number), onEnd_(std::move(onEnd)) {
        error_code ec;
        const auto peer = socket_.remote_endpoint(ec);
        client_ = ec ? std::string("?") : peer.address().to_string();
        // Headers and the first piece of a body go out in one write, but a throttled body
        // goes in small writes that delayed acknowledgement would hold back.
        socket_.set_option(tcp::no_delay(true), ec);
    }
    ~Session() override {
        if (onEnd_)
            onEnd_();
    }

    void start() {
        net::dispatch(socket_.get_executor(),
                      [self = shared_from_this()] { self->awaitRequest(); });
    }

    void close() override {
        net::post(socket_.get_executor(), [self = shared_from_this()] { self->end(); });
    }

private:
    // What requests are read from and answers written to.
    auto& io() {
        if constexpr (tls)
            return *tls_;
        else
            return socket_;
    }

    // The handshake is part of the first request: a client that never finishes it is cut at
    // the request deadline, however slowly it sends. The TLS state is made only now, so that
    // a connection that has sent nothing costs no more than over plain HTTP.
    void handshake() {
        if constexpr (tls) {
            try {
                tls_ = std::make_unique<TlsStream>(socket_, *settings_.tls);
            } catch (...) {
                return end(); // no memory for OpenSSL's state: this connection ends, not the host
            }
            arm(settings_.requestTimeoutMs);
            tls_->async_handshake(net::ssl::stream_base::server,
                                  [self = shared_from_this()](error_code ec) {
                                      self->deadline_.cancel();
                                      if (ec)
                                          return self->end();
                                      self->awaitRequest();
                                  });
        }
    }

    // Waits for the first byte of the next request, for as long as a connection may idle.
    void awaitRequest() {
        if (buffer_.size() > 0)
            return readRequest(); // pipelined: it is here already
        arm(settings_.idleTimeoutMs);
        if constexpr (tls) {
            if (tls_) {
                // Bytes of the next request may already sit inside the TLS stream, taken from
                // the socket with the last ones, where waiting on the socket would not see
                // them: read instead.
                tls_->async_read_some(buffer_.prepare(firstReadSize),
                                      [self = shared_from_this()](error_code ec, std::size_t n) {
                                          if (ec)
                                              return self->end();
                                          self->buffer_.commit(n);
                                          self->readRequest();
                                      });
                return;
            }
        }
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
            if (ec)
                return self->end();
            if constexpr (tls) {
                if (!self->tls_)
                    return self->handshake(); // the first bytes of a hello
            }
            self->readRequest();
        });
    }

    void readRequest() {
        arm(settings_.requestTimeoutMs);
        parser_.emplace();
        parser_->header_limit(headerLimit);
        parser_->body_limit(bodyLimit);
        http::async_read(
            io(), buffer_, *parser_,
            [self = shared_from_this()](error_code ec, std::size_t) { self->onRequest(ec); });
    }

    void onRequest(error_code ec) {
        deadline_.cancel();
        const auto readAt = Clock::now();
        if (ec) {
            parser_.reset();
            // A request the parser refused gets an answer; a connection that ended or
            // timed out, none.
            if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
                ec != http::error::end_of_stream && ec != http::error::partial_message)
                return badRequest();
            return end();
        }
        const auto& message = parser_->get();
        request_ = {};
        request_.message.method = text(message.method_string());
        request_.message.target = text(message.target());
        for (const auto& field : message)
            request_.message.headers.emplace_back(text(field.name_string()), text(field.value()));
        request_.client = client_;
        request_.connection = number_;
        keepAlive_ = message.keep_alive();
        parser_.reset();
        // Built here, on the thread of this connection's share: a slow answer (a thumbnail
        // drawn for the first time) holds up only the connections dealt to this thread.
        Reply reply;
        try {
            reply = (*handler_)(request_);
        } catch (...) {
            reply = {};
            reply.status = 500;
            reply.contentType = "text/plain";
        }
        schedule(std::move(reply), readAt);
    }

    // Sends the answer when it is due.
    void schedule(Reply reply, Clock::time_point readAt) {
        reply_ = std::move(reply);
        if (reply_.drop || reply_.cutHalf || reply_.hang)
            keepAlive_ = false;

        // The link model: the answer leaves one round trip after the request was read, the
        // first on a connection one more for the TCP handshake and, over TLS, one more for
        // its own (TLS 1.3 takes one round trip).
        const int trips = firstAnswer_ ? (tls ? 3 : 2) : 1;
        firstAnswer_ = false;
        auto due = readAt + milliseconds(reply_.waitMs + trips * settings_.rttMs);
        if (reply_.hang)
            due = Clock::time_point::max();
        if (due <= Clock::now())
            return answer();
        pause_.expires_at(due);
        pause_.async_wait([self = shared_from_this()](error_code e) {
            if (e)
                return self->end();
            self->answer();
        });
    }

    void badRequest() {
        // Logged as far as it reads: the first line's method and target.
        const auto data = buffer_.data();
        std::string_view line(static_cast<const char*>(data.data()),
                              std::min<std::size_t>(data.size(), 1024));
        line = line.substr(0, line.find_first_of("\r\n"));
        const std::size_t space = line.find(' ');
        const std::size_t last = line.rfind(' ');
        request_ = {};
        request_.message.method = std::string(line.substr(0, space));
        if (space != std::string_view::npos)
            request_.message.target =
                std::string(line.substr(space + 1, last > space ? last - space - 1 : last));
        reply_ = {};
        reply_.status = 400;
        reply_.contentType = "text/plain";
        reply_.body = "bad request\n";
        keepAlive_ = false;
        answer();
    }

    void answer() {
        if (reply_.drop) {
            log("dropped");
            return end();
        }
        const std::uint64_t size = reply_.file ? reply_.file->size() : reply_.body.size();
        bodyFirst_ = 0;
        bodyLength_ = size;
        std::string extra;
        if (reply_.status == 200) {
            extra += "Accept-Ranges: bytes\r\n";
            const ByteRange range = rangeOf(request_.message.header("Range"), size);
            if (range.kind == ByteRange::part) {
                reply_.status = 206;
                bodyFirst_ = range.first;
                bodyLength_ = range.length;
                extra += "Content-Range: bytes " + std::to_string(range.first) + "-" +
                         std::to_string(range.first + range.length - 1) + "/" +
                         std::to_string(size) + "\r\n";
            } else if (range.kind == ByteRange::unsatisfiable) {
                reply_.status = 416;
                bodyLength_ = 0;
                extra += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
            }
        }
        head_ = "HTTP/1.1 " + std::to_string(reply_.status) + " " + reasonPhrase(reply_.status) +
                "\r\n";
        if (!reply_.contentType.empty() && bodyLength_ > 0)
            head_ += "Content-Type: " + reply_.contentType + "\r\n";
        head_ += "Content-Length: " + std::to_string(bodyLength_) + "\r\n" + extra;
        for (const auto& [name, value] : reply_.headers)
            head_ += name + ": " + value + "\r\n";
        head_ += keepAlive_ ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";

        const bool head = request_.message.method == "HEAD";
        toSend_ = head ? 0 : reply_.cutHalf ? bodyLength_ / 2 : bodyLength_;
        sent_ = 0;
        headSent_ = false;
        bodyStart_ = Clock::now();
        sendPiece();
    }

    void sendPiece() {
        const int rate = reply_.bytesPerSecond;
        // A page in memory goes whole; a file a piece at a time; a throttled body a slice.
        std::uint64_t most = toSend_ - sent_;
        if (rate > 0)
            most = std::min<std::uint64_t>(most, std::max(1, rate / throttleSlicesPerSecond));
        if (reply_.file)
            most = std::min<std::uint64_t>(most, pieceSize);
        std::size_t n = static_cast<std::size_t>(most);
        // A throttled answer's headers go at once, before the first slice of its body.
        if (!headSent_ && rate > 0)
            n = 0;
        net::const_buffer piece;
        if (n > 0 && reply_.file) {
            chunk_.resize(pieceSize);
            const long long got = reply_.file->read(bodyFirst_ + sent_, chunk_.data(), n);
            if (got <= 0)
                return end(); // the file shrank or failed: the length sent cannot be kept
            n = static_cast<std::size_t>(got);
            piece = net::buffer(chunk_.data(), n);
        } else if (n > 0) {
            piece = net::buffer(reply_.body.data() + bodyFirst_ + sent_, n);
        }
        std::array<net::const_buffer, 2> buffers{
            net::buffer(headSent_ ? std::string_view() : head_), piece};
        headSent_ = true;
        sent_ += n;
        arm(settings_.requestTimeoutMs);
        net::async_write(io(), buffers, [self = shared_from_this()](error_code ec, std::size_t) {
            self->onPieceSent(ec);
        });
    }

    void onPieceSent(error_code ec) {
        deadline_.cancel();
        if (ec)
            return end();
        if (sent_ < toSend_) {
            const int rate = reply_.bytesPerSecond;
            if (rate <= 0)
                return sendPiece();
            pause_.expires_at(bodyStart_ +
                              milliseconds(static_cast<long long>(sent_ * 1000 / rate)));
            pause_.async_wait([self = shared_from_this()](error_code e) {
                if (e)
                    return self->end();
                self->sendPiece();
            });
            return;
        }
        log(std::to_string(reply_.status));
        // Nothing of this answer is kept while the connection idles.
        reply_ = {};
        std::vector<char>().swap(chunk_);
        if (sent_ < bodyLength_ && request_.message.method != "HEAD")
            return end(); // cut short on purpose
        if (keepAlive_)
            return awaitRequest();
        if constexpr (tls) {
            // close_notify tells the client the answer was not cut short; it has a request's
            // time to answer it.
            arm(settings_.requestTimeoutMs);
            tls_->async_shutdown([self = shared_from_this()](error_code) { self->end(); });
        } else {
            error_code ignored;
            socket_.shutdown(tcp::socket::shutdown_send, ignored);
            end();
        }
    }

    void log(const std::string& outcome) {
        if (settings_.log)
            logLine("#" + std::to_string(number_) + " " + client_ + " " +
                    printable(request_.message.method) + " " + printable(request_.message.target) +
                    " " + outcome);
    }

    // A deadline for the read or write under way: when it passes, the connection ends.
    void arm(int ms) {
        deadline_.expires_after(milliseconds(ms));
        deadline_.async_wait([self = shared_from_this()](error_code ec) {
            if (!ec)
                self->end();
        });
    }

    void end() {
        error_code ignored;
        socket_.close(ignored);
        deadline_.cancel();
        pause_.cancel();
    }

    tcp::socket socket_;
    [[no_unique_address]] std::conditional_t<tls, std::unique_ptr<TlsStream>, NoTls> tls_;
    net::steady_timer deadline_;
    net::steady_timer pause_; // before an answer, and between a throttled body's slices
    boost::beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    ConnectionSettings settings_;
    std::shared_ptr<const Handler> handler_;
    std::uint64_t number_;
    std::function<void()> onEnd_;
    std::string client_;
    bool firstAnswer_ = true;

    // The answer under way.
    Request request_;
    Reply reply_;
    bool keepAlive_ = false;
    std::string head_;
    bool headSent_ = false;
    std::uint64_t bodyFirst_ = 0;
    std::uint64_t bodyLength_ = 0; // announced
    std::uint64_t toSend_ = 0;
    std::uint64_t sent_ = 0;
    Clock::time_point bodyStart_;
    std::vector<char> chunk_;
};

} // namespace

std::shared_ptr<Connection> startConnection(tcp::socket socket, const ConnectionSettings& settings,
                                            std::shared_ptr<const Handler> handler,
                                            std::uint64_t number, std::function<void()> onEnd) {
    if (settings.tls) {
        auto session = std::make_shared<Session<true>>(
            std::move(socket), settings, std::move(handler), number, std::move(onEnd));
        session->start();
        return session;
    }
    auto session = std::make_shared<Session<false>>(std::move(socket), settings, std::move(handler),
                                                    number, std::move(onEnd));
    session->start();
    return session;
}

} // namespace albumhost
