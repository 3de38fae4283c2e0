#include "tlsclient.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <unistd.h>

namespace albumhost::test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamps to zero so that a deadline already passed reads as no time left; for example, 300 ms past
// gives -300, which becomes 0, and wait() then refuses at once.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// ERR_get_error takes the oldest queued error; the rest of the queue is then cleared so a later
// message cannot report stale errors.
std::string sslError() {
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return text;
}

} // namespace

// On each failure this sets error_ and returns with ready_ still false; the destructor frees
// whatever was already made.
TlsClient::TlsClient(int port, const std::string& caFile, const std::string& from, int timeoutMs) {
    // OpenSSL writes with write(): a peer that closed must give EPIPE, not end the tests.
    std::signal(SIGPIPE, SIG_IGN);
    // One deadline covers the whole handshake, so each retry waits only for the time that is left.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    fd_ = connectTo(port, from);
    if (fd_ < 0) {
        error_ = "no connection";
        return;
    }
    // Non-blocking, so that a record that comes in part never holds a read past its time.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_load_verify_locations(context_, caFile.c_str(), nullptr) != 1) {
        error_ = "CA file: " + sslError();
        return;
    }
    ssl_ = SSL_new(context_);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), "127.0.0.1");
    SSL_set_fd(ssl_, fd_);
    // On a non-blocking socket, SSL_connect returns early with WANT_READ or WANT_WRITE; the loop
    // polls for that direction and tries again, and stops on any other error or when time is up.
    for (;;) {
        const int r = SSL_connect(ssl_);
        if (r == 1)
            break;
        if (!wait(SSL_get_error(ssl_, r), millisecondsLeft(deadline))) {
            error_ = "handshake: " + sslError();
            return;
        }
    }
    ready_ = true;
}

// The socket BIO set up by SSL_set_fd does not close the descriptor, so it is closed here after
// the SSL objects are freed.
TlsClient::~TlsClient() {
    if (ssl_)
        SSL_free(ssl_);
    if (context_)
        SSL_CTX_free(context_);
    if (fd_ >= 0)
        ::close(fd_);
}

// Waits for what the last call wanted; false on a real error or when the time is up.
bool TlsClient::wait(int error, int waitMs) {
    // A zero or negative waitMs means the deadline has passed; errors other than the two WANT
    // cases cannot be retried.
    if (waitMs <= 0 || (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE))
        return false;
    pollfd p{fd_, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    // A timeout (0) or a poll failure (-1) both give false.
    return ::poll(&p, 1, waitMs) > 0;
}

// A fixed budget of five seconds covers the whole string, and partial writes advance sent. If the
// handshake never finished, the loop is skipped and the call returns false.
bool TlsClient::send(const std::string& bytes) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::size_t sent = 0;
    while (ready_ && sent < bytes.size()) {
        const int n = SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else if (!wait(SSL_get_error(ssl_, n), millisecondsLeft(deadline)))
            return false;
    }
    return ready_;
}

// Returns the byte count when data arrives, -1 when nothing came within waitMs, and 0 once the
// connection has ended or was never ready.
long TlsClient::receive(char* buffer, std::size_t size, int waitMs) {
    if (!ready_)
        return 0;
    // Decrypted bytes may already sit in OpenSSL's buffer with nothing left on the socket; polling
    // in that case would wait for nothing.
    if (SSL_pending(ssl_) == 0) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return -1;
    }
    const int n = SSL_read(ssl_, buffer, static_cast<int>(size));
    if (n > 0)
        return n;
    const int error = SSL_get_error(ssl_, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return -1; // a record not yet whole, or one with no data (a session ticket)
    // Only SSL_ERROR_ZERO_RETURN means a close_notify arrived; a syscall or protocol error counts
    // as a cut connection.
    cleanClose_ = error == SSL_ERROR_ZERO_RETURN;
    ERR_clear_error();
    ready_ = false;
    return 0;
}

// Adapts receive to the callback readReplyWith calls, so the HTTP reading logic is shared with the
// plain client.
void TlsClient::readReply(RawReply& reply, int timeoutMs, bool untilClose) {
    readReplyWith([this](char* buffer, std::size_t size,
                         int waitMs) { return receive(buffer, size, waitMs); },
                  reply, timeoutMs, untilClose);
}

// When the handshake fails, send returns false, so the reply holds only connected as false;
// untilClose makes the read go on until the host ends the connection.
RawReply tlsGet(int port, const std::string& caFile, const std::string& target,
                const std::vector<std::string>& extra, int timeoutMs, bool* closedCleanly) {
    RawReply reply;
    TlsClient client(port, caFile, {}, timeoutMs);
    reply.connected = client.ok();
    if (client.send(getRequest(port, target, extra)))
        client.readReply(reply, timeoutMs, true);
    if (closedCleanly)
        *closedCleanly = client.closedCleanly();
    return reply;
}

// Memory BIOs replace the socket: the in BIO stays empty, so the handshake writes its first flight
// into out and then stops.
std::string clientHello() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out); // owned by ssl from here
    SSL_set_connect_state(ssl);
    SSL_do_handshake(ssl); // writes the hello, then wants the answer
    char* data = nullptr;
    // The pointer refers to memory inside the BIO, so the bytes are copied into the string before
    // SSL_free releases it.
    const long size = BIO_get_mem_data(out, &data);
    std::string hello(data, static_cast<std::size_t>(size > 0 ? size : 0));
    SSL_free(ssl);
    SSL_CTX_free(context);
    // Drops anything the unfinished handshake left in the thread's error queue.
    ERR_clear_error();
    return hello;
}

} // namespace albumhost::test
