/*
 * Parses Set-Cookie text into cookies, keeps them in one mutex-guarded list for the program and
 * builds Cookie request header values from them. storeHeaderLine trims the line, splits the name
 * at the first "=" and hands the rest to setCookie. setCookie reads Path, Expires, Secure and
 * Max-Age, then adds, replaces or removes the entry keyed by site, name and path. cookieHeader and
 * cookies filter by site and by expiry at the given time; cookieHeader also filters by path and
 * channel and orders its output.
 */
#include "web/cookiestore.h"

#include <algorithm>
#include <climits>
#include <curl/curl.h>
#include <optional>

namespace pv {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The path a cookie is matched against: the query and any fragment are not part of it.
std::string_view pathOnly(std::string_view requestPath) {
    // Cuts at the first ? or #. A path that is then empty or does not start with "/", such as ""
    // or "x", is treated as "/".
    requestPath = requestPath.substr(0, requestPath.find_first_of("?#"));
    if (requestPath.empty() || requestPath.front() != '/')
        return "/";
    return requestPath;
}

bool pathMatches(std::string_view requestPath, const Text& cookiePath) {
    std::string_view p = pathOnly(requestPath);
    if (p.substr(0, cookiePath.size()) != cookiePath)
        return false;
    // Matches on whole segments: cookie path /a matches /a and /a/b but not /ab, while /a/ matches
    // /a/b. cookiePath is never empty, because setCookie stores only paths that start with "/".
    return p.size() == cookiePath.size() || cookiePath.back() == '/' || p[cookiePath.size()] == '/';
}

// A Max-Age value: an optional "-" and digits, or nothing usable.
std::optional<long long> maxAgeSeconds(std::string_view v) {
    bool negative = !v.empty() && v.front() == '-';
    if (negative)
        v.remove_prefix(1);
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long n = 0;
    // Each step is capped at INT_MAX, so a long digit string cannot overflow: "99999999999" gives
    // 2147483647 seconds.
    for (char c : v)
        n = std::min<long long>(n * 10 + (c - '0'), INT_MAX);
    return negative ? -n : n;
}

} // namespace

Text cookieSite(const Text& host) {
    return "http://" + lowerCase(host);
}

void CookieStore::setCookie(const Text& site, std::string_view /*requestPath*/, const Text& name,
                            std::string_view data, Clock::time_point now) {
    Cookie c;
    c.name = Text(trimmed(name));
    // Without a Path the cookie belongs to the whole host, as the system store that keeps
    // cookies per host would send it: a listing page's cookie must reach the pictures.
    c.path = "/";
    std::optional<Clock::time_point> expires, maxAge;

    std::vector<std::string_view> parts;
    for (std::size_t b = 0;;) {
        const std::size_t e = data.find(';', b);
        // Splits at every ";", so parts always holds at least one piece, the value, even when data
        // is empty.
        parts.push_back(data.substr(b, e == std::string_view::npos ? e : e - b));
        if (e == std::string_view::npos)
            break;
        b = e + 1;
    }
    c.value = Text(trimmed(parts.front()));
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::size_t eq = parts[i].find('=');
        const std::string_view key = trimmed(parts[i].substr(0, eq));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : trimmed(parts[i].substr(eq + 1));
        if (equalsIgnoreCase(key, "path")) {
            if (!value.empty() && value.front() == '/')
                c.path = Text(value);
        } else if (equalsIgnoreCase(key, "expires")) {
            // curl_getdate returns -1 for a date it cannot read, and such an Expires is ignored.
            const time_t t = curl_getdate(Text(value).c_str(), nullptr);
            if (t != -1)
                expires = Clock::from_time_t(t);
        } else if (equalsIgnoreCase(key, "secure")) {
            c.secure = true;
        } else if (equalsIgnoreCase(key, "max-age")) {
            if (auto seconds = maxAgeSeconds(value))
                maxAge =
                    *seconds <= 0 ? Clock::time_point::min() : now + std::chrono::seconds(*seconds);
        }
    }
    // Max-Age wins over Expires, as in browsers.
    if (maxAge)
        expires = maxAge;
    if (expires) {
        c.session = false;
        c.expires = *expires;
    }
    // A cookie with neither a name nor a value is dropped before the store is touched.
    if (c.name.empty() && c.value.empty())
        return;

    std::lock_guard lock(mutex_);
    auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.site == site && e.cookie.name == c.name && e.cookie.path == c.path;
    });
    // A cookie whose expiry is not after now deletes the stored match and is never added.
    const bool expired = !c.session && c.expires <= now;
    if (same != entries_.end()) {
        if (expired)
            entries_.erase(same);
        else
            same->cookie = std::move(c); // keeps its place among equal paths
        return;
    }
    if (!expired)
        entries_.push_back({site, std::move(c), nextCreated_++});
}

bool CookieStore::storeHeaderLine(const Text& host, std::string_view requestPath,
                                  std::string_view line, Clock::time_point now) {
    // Trailing CR and LF are stripped, and the header name is compared without regard to case.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    constexpr std::string_view header = "Set-Cookie:";
    if (!startsWithIgnoreCase(line, header))
        return false;
    std::string_view rest = line.substr(header.size());
    while (!rest.empty() && isBlank(rest.front()))
        rest.remove_prefix(1);
    const std::size_t eq = rest.find('=');
    // Without an "=", the whole text becomes the value and the name is empty: "Set-Cookie: abc"
    // stores a nameless cookie with the value abc.
    if (eq == std::string_view::npos)
        setCookie(cookieSite(host), requestPath, {}, rest, now);
    else
        setCookie(cookieSite(host), requestPath, Text(rest.substr(0, eq)), rest.substr(eq + 1),
                  now);
    return true;
}

Text CookieStore::cookieHeader(const Text& site, std::string_view requestPath,
                               Clock::time_point now, Channel channel) const {
    std::vector<const Entry*> matching;
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
        if (e.site == site && (e.cookie.session || e.cookie.expires > now) &&
            (!e.cookie.secure || channel == Channel::tls) &&
            pathMatches(requestPath, e.cookie.path))
            matching.push_back(&e);
    }
    // Longer paths come first, then the smaller created number; for example, /a/b with created 5
    // precedes / with created 1.
    std::stable_sort(matching.begin(), matching.end(), [](const Entry* a, const Entry* b) {
        if (a->cookie.path.size() != b->cookie.path.size())
            return a->cookie.path.size() > b->cookie.path.size();
        return a->created < b->created;
    });
    Text header;
    for (const Entry* e : matching) {
        if (!header.empty())
            header += "; ";
        // A nameless cookie is sent as its value alone, with no "=".
        if (!e->cookie.name.empty())
            header += e->cookie.name + "=";
        header += e->cookie.value;
    }
    return header;
}

std::vector<Cookie> CookieStore::cookies(const Text& site, Clock::time_point now) const {
    std::vector<Cookie> live;
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
        if (e.site == site && (e.cookie.session || e.cookie.expires > now))
            live.push_back(e.cookie);
    }
    return live;
}

void CookieStore::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

CookieStore& cookieStore() {
    // Constructed once, on first use; the language guarantees that only one thread runs this
    // initialisation.
    static CookieStore store;
    return store;
}

} // namespace pv
