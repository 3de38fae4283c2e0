/*
 * Builds the server context for HTTPS: a certificate chain, its private key, a check that the two
 * match, and only TLS 1.2 and later. Any failure returns null and leaves a readable message in
 * error.
 */
#include "tls.h"

#include <boost/asio/ssl/context.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <exception>

namespace albumhost {

namespace {

// OpenSSL's own reason reads better than the error code's generic text.
std::string reason(const boost::system::error_code& ec) {
    // Only the newest queued OpenSSL error is reported. The queue is then cleared so older errors
    // cannot surface in a later reason.
    const unsigned long last = ::ERR_peek_last_error();
    ::ERR_clear_error();
    if (last != 0) {
        if (const char* text = ::ERR_reason_error_string(last))
            return text;
    }
    return ec.message();
}

} // namespace

std::shared_ptr<boost::asio::ssl::context>
makeTlsContext(const std::string& certificateFile, const std::string& keyFile, std::string& error) {
    namespace ssl = boost::asio::ssl;
    // Both files are required, and a missing one stops here before OpenSSL is touched.
    if (certificateFile.empty() || keyFile.empty()) {
        error = "HTTPS wants both a certificate (--tls-cert) and its key (--tls-key)";
        return nullptr;
    }
    std::shared_ptr<ssl::context> context;
    try {
        context = std::make_shared<ssl::context>(ssl::context::tls_server);
    } catch (const std::exception& e) {
        error = std::string("cannot make a TLS context: ") + e.what();
        return nullptr;
    }
    boost::system::error_code ec;
    // TLS 1.2 and 1.3 only: what every current client speaks.
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                             ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                             ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                         ec);
    context->use_certificate_chain_file(certificateFile, ec);
    if (ec) {
        error = "cannot use the certificate " + certificateFile + ": " + reason(ec);
        return nullptr;
    }
    context->use_private_key_file(keyFile, ssl::context::pem, ec);
    if (ec) {
        error = "cannot use the key " + keyFile + ": " + reason(ec);
        return nullptr;
    }
    // Returns 1 only when the key matches the certificate just loaded. Its queued errors are
    // cleared so they do not reach a later message.
    if (::SSL_CTX_check_private_key(context->native_handle()) != 1) {
        ::ERR_clear_error();
        error = "the key " + keyFile + " does not belong to the certificate " + certificateFile;
        return nullptr;
    }
    // An idle connection keeps no record buffers: thousands of them may wait at once.
    ::SSL_CTX_set_mode(context->native_handle(), SSL_MODE_RELEASE_BUFFERS);
    return context;
}

} // namespace albumhost
