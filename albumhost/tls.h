// The certificate and key the host serves HTTPS with.
#pragma once

#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace albumhost {

// A server context from a PEM certificate file (the server's certificate first, then any
// intermediate ones) and the PEM file of its private key; null with error set when either
// cannot be read or they do not belong together.
std::shared_ptr<boost::asio::ssl::context>
makeTlsContext(const std::string& certificateFile, const std::string& keyFile, std::string& error);

} // namespace albumhost
