#include "web/urlparts.h"

#include <cmath>

namespace pv {

namespace {

struct Scheme {
    int hostStart; // 1-based position of the host
    bool secure;
};

// The first recognised scheme anywhere in the text; without one the host starts at 1.
Scheme schemeOf(const Text& address) {
    const int plain = findText(address, "http://");
    const int secure = findText(address, "https://");
    if (secure != -1 && (plain == -1 || secure < plain))
        return {secure + 8, true};
    return {plain == -1 ? 1 : plain + 7, false};
}

} // namespace

Text urlHost(const Text& address, int options) {
    const int start = schemeOf(address).hostStart;
    const int slash = findText(address, "/", start);
    Text host = slash == -1 ? middle(address, start, static_cast<int>(address.size()))
                            : middle(address, start, slash - start);
    if (!(options & keepPortOption)) {
        const int colon = findText(host, ":");
        if (colon != -1)
            host = left(host, colon - 1);
    }
    return lowerCase(host);
}

Text urlPath(const Text& address) {
    const Text host = urlHost(address);
    const int h = findText(address, host, 1, true);
    const int slash = findText(address, "/", h, true);
    if (slash == -1)
        return "/";
    return right(address, static_cast<int>(address.size()) - slash + 1);
}

std::int32_t urlPort(const Text& address) {
    const Text host = urlHost(address, keepPortOption);
    const int colon = findText(host, ":");
    if (colon == -1)
        return urlIsSecure(address) ? 443 : 80;
    const double n = std::trunc(toNumber(middle(host, colon + 1, static_cast<int>(host.size()))));
    // Out of range the conversion would be undefined; such a port cannot be reached anyway.
    if (!(n >= INT32_MIN && n <= INT32_MAX))
        return 0;
    return static_cast<std::int32_t>(n);
}

bool urlIsSecure(const Text& address) {
    return schemeOf(address).secure;
}

} // namespace pv
