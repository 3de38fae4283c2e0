// A minimal HTTPS client over OpenSSL, beside the plain one: what the host sends, byte for
// byte, once decrypted, and whether it ended the connection with a close_notify.
#pragma once

#include "rawclient.h"

#include <string>
#include <vector>

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

namespace albumhost::test {

class TlsClient {
public:
    // Connects to 127.0.0.1:port (from: the local address, as connectTo takes it) and shakes
    // hands within timeoutMs, trusting only caFile and checking the certificate is for
    // 127.0.0.1.
    TlsClient(int port, const std::string& caFile, const std::string& from = {},
              int timeoutMs = 5000);
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool ok() const { return ready_; } // the handshake is done
    const std::string& error() const { return error_; }
    bool send(const std::string& bytes);
    void readReply(RawReply& reply, int timeoutMs, bool untilClose);
    // The host ended the connection with a close_notify, not by cutting it.
    bool closedCleanly() const { return cleanClose_; }

private:
    long receive(char* buffer, std::size_t size, int waitMs);
    bool wait(int error, int waitMs);

    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    bool ready_ = false;
    bool cleanClose_ = false;
    std::string error_;
};

// GET over HTTPS, as rawGet does over HTTP; closedCleanly tells how the answer ended.
RawReply tlsGet(int port, const std::string& caFile, const std::string& target,
                const std::vector<std::string>& extra = {}, int timeoutMs = 5000,
                bool* closedCleanly = nullptr);

// The first bytes a TLS client sends: its ClientHello, to send in part or slowly.
std::string clientHello();

} // namespace albumhost::test
