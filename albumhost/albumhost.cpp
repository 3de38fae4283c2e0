/*
 * Serves the album catalogue over the listener and lets a caller shape and watch that service. The
 * constructor fills a State with settings, the catalogue (a root folder, else the demo member),
 * fault rules and a listener whose handler calls State::handle on serving threads. Each request is
 * recorded, resolved against the catalogue and matched against the fault rules. answerFor then
 * either gives the fault's reply or checks the cookie and builds the page. The State mutex guards
 * the serving flag, the error, the cookie settings and the recorded requests; the catalogue and
 * rules are reached without it. Caller texts are stored as GBK.
 */
#include "albumhost.h"

#include "catalogue.h"
#include "exchange.h"
#include "faults.h"
#include "gb18030.h"
#include "hostpath.h"
#include "listener.h"
#include "pages.h"
#include "site.h"
#include "textbits.h"
#include "tls.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace albumhost {

namespace {

std::string toGbk(const std::string& text) {
    return asGbk(text);
}

// Scans every Cookie header, not just the first, and splits each at ';' with spaces trimmed,
// comparing each piece to the whole "name=value". For example, with "a=1; b=2" and "b=2", the
// pieces "a=1" and "b=2" are checked, and the second matches.
bool carriesCookie(const RecordedRequest& req, const std::string& nameValue) {
    for (const auto& [key, line] : req.headers) {
        if (!equalsIgnoreCase(key, "cookie"))
            continue;
        std::size_t start = 0;
        // The <= lets a final empty piece (after a trailing ';' or in an empty header) be looked
        // at too; start = end + 1 then passes size() and ends the loop.
        while (start <= line.size()) {
            std::size_t end = line.find(';', start);
            if (end == std::string::npos)
                end = line.size();
            std::string_view part(line.data() + start, end - start);
            while (!part.empty() && part.front() == ' ')
                part.remove_prefix(1);
            while (!part.empty() && part.back() == ' ')
                part.remove_suffix(1);
            if (part == nameValue)
                return true;
            start = end + 1;
        }
    }
    return false;
}

// A bare status answer: the shared message page for that status, with no extra headers.
Reply message(int status) {
    Reply r;
    r.status = status;
    r.contentType = pageContentType;
    r.body = messagePage(status);
    return r;
}

} // namespace

// Linear scan, first match wins; an absent header and one with an empty value both give an empty
// string.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoreCase(key, name))
            return value;
    }
    return {};
}

// The file name is the number zero-padded to four digits, e.g. n = 7 gives "0007.jpg", and n =
// 12345 gives "12345.jpg". The buffer holds any int. The number drawn is set to n explicitly
// rather than left to position.
std::vector<PictureSpec> numberedPictures(int count, int width, int height) {
    std::vector<PictureSpec> pictures;
    for (int n = 1; n <= count; ++n) {
        char file[24];
        std::snprintf(file, sizeof file, "%04d.jpg", n);
        pictures.push_back({file, "图片 " + std::to_string(n), n, width, height});
    }
    return pictures;
}

// The listener's handler holds a raw pointer to this State, and the State owns the listener, so
// both go away together; the destructor stops serving first.
struct AlbumHost::State {
    HostOptions options;
    SiteSettings settings;
    Catalogue catalogue;
    FaultRules rules;
    std::string loadError;
    bool tls = false;
    std::unique_ptr<Listener> listener;

    // The port served on: serving threads read it for their pages without the lock. Set
    // once the listener is bound; a restart keeps its value, and a client learns a new one
    // only from port(), after start() has set it.
    std::atomic<int> port{0};

    mutable std::mutex mutex; // everything below
    std::string error;
    bool serving = false;
    std::string cookie;
    bool requireCookie = false;
    std::vector<RecordedRequest> requests;
    mutable std::condition_variable arrived;

    std::string hostAndPort() const {
        std::lock_guard lock(mutex);
        // Bound to every address: name the loopback one, which a local client can reach.
        const std::string& a = options.bindAddress;
        const std::string host = (a == "0.0.0.0" || a.empty())      ? "127.0.0.1"
                                 : a == "::"                        ? "[::1]"
                                 : a.find(':') != std::string::npos ? "[" + a + "]"
                                                                    : a;
        return host + ":" + std::to_string(port.load());
    }

    std::string scheme() const { return tls ? "https://" : "http://"; }

    // What our pages write before a path; a public name only as far as it is fit to stand in
    // an address on our pages.
    std::string pageOrigin() const {
        const std::string named = cleanHost(options.publicName);
        return scheme() + (named.empty() ? hostAndPort() : named);
    }

    // Notifying after the lock is released lets woken waitForRequests callers take the mutex at
    // once.
    void record(const RecordedRequest& request) {
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        arrived.notify_all();
    }

    // The request is recorded before any fault acts, so dropped and hung requests show up in
    // requests() too. The wait is the host latency plus any delay from the matched rules. The
    // throttle rate goes onto fault replies as well as pages.
    Reply handle(const Request& request) {
        const RecordedRequest& req = request.message;
        if (options.recordRequests)
            record(req);
        Target target = resolve(catalogue, req.target);
        const FaultRules::Found found = rules.take(target.known);
        const int waitMs = options.latencyMs + found.delayMs;
        Reply reply = answerFor(req, target, found);
        reply.waitMs += waitMs;
        reply.bytesPerSecond = found.bytesPerSecond;
        return reply;
    }

    Reply answerFor(const RecordedRequest& req, const Target& target,
                    const FaultRules::Found& found) {
        Reply fault;
        // With no fault found, value_or picks delay, which falls to the default. So do cutOff,
        // throttle and declaredCount, which still need the normal answer built below.
        switch (found.fault.value_or(Fault::delay)) {
        case Fault::serverError:
            return message(500);
        case Fault::notFound:
            return message(404);
        case Fault::unavailable:
            fault = message(503);
            // A negative retryAfterSeconds sends the 503 with no Retry-After header.
            if (found.retryAfterSeconds >= 0)
                fault.headers.emplace_back("Retry-After", std::to_string(found.retryAfterSeconds));
            return fault;
        case Fault::drop:
            fault.drop = true;
            return fault;
        case Fault::hang:
            fault.hang = true;
            return fault;
        default:
            break;
        }
        // Both values are copied under one lock so that a concurrent setCookie cannot pair one
        // call's cookie with another's flag.
        std::string cookieNow;
        bool require = false;
        {
            std::lock_guard lock(mutex);
            cookieNow = cookie;
            require = requireCookie;
        }
        // A listing's own first address is exempt so a client without the cookie can reach the
        // page that sets it. Unresolved targets (Kind::none) skip the check too and go on to
        // answer().
        const bool firstAddress = target.listing() && target.listingAddress;
        if (require && !cookieNow.empty() && target.kind != Kind::none && !firstAddress &&
            !carriesCookie(req, cookieNow))
            return message(403);

        Answer a = answer(target, settings, pageOrigin(), catalogue, rules);
        Reply reply;
        reply.status = a.status;
        reply.contentType = std::move(a.contentType);
        reply.body = std::move(a.body);
        reply.file = std::move(a.file);
        // The cookie is only sent with a listing answered 200, not with error pages, pictures or
        // thumbnails.
        if (target.listing() && a.status == 200 && !cookieNow.empty())
            reply.headers.emplace_back("Set-Cookie", cookieNow + "; Path=/");
        reply.cutHalf = found.fault == Fault::cutOff;
        return reply;
    }
};

// Counts are clamped to at least 1 so paging never divides by zero or loops on nothing. A root
// takes priority over the demo member. A root load failure, or else a TLS failure, is kept in
// loadError and reported by every later start().
AlbumHost::AlbumHost(HostOptions options) : d_(std::make_unique<State>()) {
    d_->options = std::move(options);
    const HostOptions& o = d_->options;
    d_->settings.albumsPerPage = std::max(1, o.albumsPerPage);
    d_->settings.picturesPerPage = std::max(1, o.picturesPerPage);
    d_->settings.thumbnail = {o.thumbnailWidth, o.thumbnailHeight};
    d_->cookie = o.cookie;
    d_->requireCookie = o.requireCookie;
    for (const FaultRule& rule : o.faults)
        d_->rules.add(rule);
    if (!o.root.empty())
        d_->catalogue.loadRoot(o.root, d_->loadError);
    else if (o.demo)
        d_->catalogue.addDemoMember();

    ListenerSettings ls;
    ls.connection.requestTimeoutMs = std::max(1, o.requestTimeoutMs);
    ls.connection.idleTimeoutMs = std::max(1, o.idleTimeoutMs);
    ls.connection.rttMs = std::max(0, o.rttMs);
    ls.connection.log = o.logRequests;
    ls.threads = std::max(1, o.threads);
    ls.maxConnections = std::max(1, o.maxConnections);
    ls.maxConnectionsPerClient = std::max(1, o.maxConnectionsPerClient);
    // TLS is tried when either file is given. With only one of them, makeTlsContext decides; a
    // null context leaves the host on plain HTTP with the error kept.
    if (!o.tlsCertificateFile.empty() || !o.tlsKeyFile.empty()) {
        std::string tlsError;
        ls.connection.tls = makeTlsContext(o.tlsCertificateFile, o.tlsKeyFile, tlsError);
        d_->tls = ls.connection.tls != nullptr;
        if (!d_->tls && d_->loadError.empty())
            d_->loadError = tlsError;
    }
    State* state = d_.get();
    auto handler = std::make_shared<const Handler>(
        [state](const Request& request) { return state->handle(request); });
    d_->listener = std::make_unique<Listener>(ls, std::move(handler));
}

AlbumHost::~AlbumHost() {
    stop();
}

// Returns true at once if already serving. The port used is the configured one, or else the port
// bound last time (0 on the first start, giving a free port), so a host asked for port 0 keeps the
// same port across stop and start.
bool AlbumHost::start() {
    State& d = *d_;
    std::unique_lock lock(d.mutex);
    if (d.serving)
        return true;
    if (!d.loadError.empty()) {
        d.error = d.loadError;
        return false;
    }
    const int port = d.options.port != 0 ? d.options.port : d.port.load();
    std::string error;
    if (!d.listener->start(d.options.bindAddress, port, error)) {
        d.error = error;
        return false;
    }
    d.port = d.listener->port();
    d.serving = true;
    d.error.clear();
    return true;
}

// The flag is cleared under the lock, but the listener is stopped outside it. Serving threads take
// this mutex in handle, so holding it while the listener waits for them to finish could deadlock.
void AlbumHost::stop() {
    State& d = *d_;
    {
        std::lock_guard lock(d.mutex);
        if (!d.serving)
            return;
        d.serving = false;
    }
    d.listener->stop();
}

bool AlbumHost::running() const {
    std::lock_guard lock(d_->mutex);
    return d_->serving;
}

std::uint64_t AlbumHost::connectionsAccepted() const {
    return d_->listener->accepted();
}

// Prefers the error of the last start. A successful start clears it, after which any loadError
// would show, though loadError blocks start.
std::string AlbumHost::error() const {
    std::lock_guard lock(d_->mutex);
    return d_->error.empty() ? d_->loadError : d_->error;
}

int AlbumHost::port() const {
    std::lock_guard lock(d_->mutex);
    return d_->port.load();
}

std::string AlbumHost::hostAndPort() const {
    return d_->hostAndPort();
}

bool AlbumHost::tls() const {
    return d_->tls;
}

std::string AlbumHost::url(std::string_view path) const {
    return d_->scheme() + hostAndPort() + std::string(path);
}

void AlbumHost::addMember(const std::string& member) {
    d_->catalogue.addMember(toGbk(member));
}

// An empty name falls back to the file name without its last extension. For example, "a.b.jpg"
// gives "a.b", while "readme" and ".hidden" (dot at 0) stay whole. A zero number becomes the
// 1-based position. With no declared text, the album declares its picture count.
int AlbumHost::addAlbum(const std::string& member, const AlbumSpec& wanted) {
    Album album;
    album.name = toGbk(wanted.name);
    int position = 0;
    for (const PictureSpec& ps : wanted.pictures) {
        ++position;
        Picture p;
        p.fileName = toGbk(ps.fileName);
        std::string name = ps.name;
        if (name.empty()) {
            std::size_t dot = ps.fileName.rfind('.');
            name =
                (dot == std::string::npos || dot == 0) ? ps.fileName : ps.fileName.substr(0, dot);
        }
        p.name = toGbk(name);
        p.number = ps.number != 0 ? ps.number : position;
        p.width = ps.width;
        p.height = ps.height;
        p.size = std::to_string(ps.width) + "x" + std::to_string(ps.height);
        album.pictures.push_back(std::move(p));
    }
    album.declared =
        wanted.declaredCount ? toGbk(*wanted.declaredCount) : std::to_string(album.pictures.size());
    return d_->catalogue.addAlbum(toGbk(member), std::move(album));
}

// The member is looked up with the string as given; findMember tries its candidate spellings.
// Album numbers are index positions from 1. declaredCount goes through the rules, so a declaring
// rule shows here as on the page.
std::vector<AlbumInfo> AlbumHost::albums(const std::string& member) const {
    std::vector<AlbumInfo> out;
    auto found = d_->catalogue.findMember(member);
    if (!found)
        return out;
    for (std::size_t i = 0; i < found->albums.size(); ++i) {
        const Album& album = *found->albums[i];
        const int number = static_cast<int>(i + 1);
        AlbumInfo info;
        info.number = number;
        info.name = recordValue(album.name);
        info.declaredCount = recordValue(declaredCount(found->name, number, album, d_->rules));
        info.path = recordValue(albumAddress(found->name, number));
        for (const Picture& p : album.pictures) {
            info.pictures.push_back({p.fileName, recordValue(p.name), recordValue(p.size),
                                     recordValue(info.path + "/abpic/" + p.key),
                                     recordValue(info.path + "/pic/" + p.key)});
        }
        out.push_back(std::move(info));
    }
    return out;
}

std::string AlbumHost::indexPath(const std::string& member) {
    return indexAddress(toGbk(member));
}

// Builds the same answer as handle, but takes no fault rule (no counted use), checks no cookie and
// adds no wait; a file answer is read whole.
std::string AlbumHost::contentAt(const std::string& target) const {
    Target t = resolve(d_->catalogue, target);
    Answer a = answer(t, d_->settings, d_->pageOrigin(), d_->catalogue, d_->rules);
    return a.file ? a.file->readAll() : a.body;
}

void AlbumHost::addFault(const FaultRule& rule) {
    d_->rules.add(rule);
}

void AlbumHost::clearFaults() {
    d_->rules.clear();
}

void AlbumHost::setCookie(const std::string& nameValue, bool require) {
    std::lock_guard lock(d_->mutex);
    d_->cookie = nameValue;
    d_->requireCookie = require;
}

std::vector<RecordedRequest> AlbumHost::requests() const {
    std::lock_guard lock(d_->mutex);
    return d_->requests;
}

void AlbumHost::clearRequests() {
    std::lock_guard lock(d_->mutex);
    d_->requests.clear();
}

// Returns true at once if enough are already recorded, and false if the timeout passes with fewer.
// Requests only accumulate when recordRequests is set.
bool AlbumHost::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(d_->mutex);
    return d_->arrived.wait_for(lock, timeout, [&] { return d_->requests.size() >= count; });
}

} // namespace albumhost
