// One request and what the host makes of it: the site decides the answer, the connection
// carries it out (waits, faults, the pace of the body).
#pragma once

#include "albumhost.h"
#include "openfile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace albumhost {

struct Request {
    RecordedRequest message;
    std::string client;           // the peer's address
    std::uint64_t connection = 0; // its number, counting from 1 since the host was made
};

struct Reply {
    int status = 200;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers; // Set-Cookie, Retry-After, ...
    std::string body;
    std::shared_ptr<const OpenFile> file; // set: the body is this file, read as it is sent

    int waitMs = 0;         // before the answer, on top of the link's round trips
    bool hang = false;      // never answered; the connection ends when the host stops
    bool drop = false;      // the connection closes without a byte of answer
    bool cutHalf = false;   // the whole length announced, half the body sent, then closed
    int bytesPerSecond = 0; // > 0: the body goes out at this rate
};

// Called on the connection's thread for each request, in order; must not block for long.
using Handler = std::function<Reply(const Request&)>;

} // namespace albumhost
