/*
 * Turns command-line arguments into HostOptions with QCommandLineParser. It registers every
 * option, then reads numbers through a table of member pointers with least values, then text and
 * flag options. Last come the fault options, in the order they were given; each is rewritten as a
 * faults-file line and parsed like one. Problems end up as one message in CommandLine::error; some
 * later checks overwrite an earlier message, while the fault pass stops at the first. Request
 * recording is switched off here.
 */
#include "commandline.h"

#include "faults.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>
#include <map>

namespace albumhost {

namespace {

// Reads "WxH" split at the first 'x'. "150x143" gives 150 and 143; "0x0" is allowed; "0x5" fails
// because exactly one side is zero. On failure the outputs are left unchanged.
bool readBox(const std::string& text, int& width, int& height) {
    std::size_t x = text.find('x');
    int w = 0;
    int h = 0;
    if (x == std::string::npos || !readNumber(text.substr(0, x), 0, w) ||
        !readNumber(text.substr(x + 1), 0, h) || (w == 0) != (h == 0))
        return false;
    width = w;
    height = h;
    return true;
}

} // namespace

std::string usage() {
    return R"(Usage: albumhost [OPTION]...
Serve members' photo albums over HTTP or HTTPS in the page form Picvora reads: album indexes at
/<member>/album, albums at the purl of each, thumbnails under /abpic/, pictures under /pic/.
Without --root the built-in member "demo" is served. On SIGINT or SIGTERM it stops and
prints on stderr how many connections it accepted.

  --listen ADDR            address to listen on (default 127.0.0.1)
  --port N                 port (default 8642; 0 picks a free one); the address is
                           printed as "listening on ADDR:PORT"
  --public-name HOST[:PORT]  name the host by this in the addresses on its pages
                           (default: the address it listens on)
  --root DIR               serve DIR/<member>/<album>/<pictures> (JPEG, PNG, GIF, BMP)
  --tls-cert FILE          serve HTTPS with this PEM certificate (the server's first,
                           then any intermediate ones); the addresses on its pages then
                           begin with https://
  --tls-key FILE           the PEM private key of that certificate (both or neither)
  --albums-per-page N      albums on one page of an album index (default 20)
  --pictures-per-page N    pictures on one page of an album (default 24)
  --thumbnail-size WxH     thumbnails fit this box (default 150x143; 0x0: full pictures)
  --threads N              threads serving connections, each its share of them
                           (default 64, at least 8); a waiting connection holds none
  --max-connections N      connections open at once (default 10000)
  --max-per-client N       connections open at once from one address (default 256);
                           past either limit a new connection gets 503 and is closed
                           (over HTTPS it is closed at once, without a handshake)
  --request-timeout-ms N   a request must arrive, and each part of an answer be taken,
                           within N milliseconds (default 10000); over HTTPS the
                           handshake too
  --idle-timeout-ms N      close a connection idle this long (default 5000)
  --latency-ms N           wait N milliseconds before every answer
  --rtt-ms N               model a link with an N ms round trip: every answer is sent N ms
                           after its request was read, the first answer on a connection
                           2N ms after (the round trip of the TCP handshake, which
                           loopback does not have), over HTTPS 3N ms after (one more for
                           the TLS handshake)
  --set-cookie NAME=VALUE  send Set-Cookie: NAME=VALUE with every listing page
  --require-cookie         answer 403 to requests without that cookie, except at the
                           listings' own first addresses
  --log                    print one line per answer on stderr: the connection's number,
                           the client, the request (bytes that are not printable escaped
                           as \xHH), the status
  --help                   show this text

Faults (PATH as a client sends it, e.g. /demo/album/index/2; a trailing * matches every
path that begins so; each option may be given more than once; the first that matches a
request acts, delays and throttles aside):
  --fail PATH              answer 500
  --drop PATH              close the connection without answering
  --cut PATH               announce the whole body, send half of it, close
  --not-found PATH         answer 404
  --hang PATH              never answer
  --unavailable PATH       answer 503 with Retry-After: 1
  --delay PATH=MS          wait MS milliseconds more before answering
  --throttle PATH=RATE     send the body at RATE bytes a second (the headers at once)
  --flaky PATH=KINDxN      misbehave the first N times only, then answer; KIND is 503
                           (with Retry-After: 1), 500, 404, drop, cut or hang
  --declare PATH=TEXT      the album at PATH shows TEXT as its picture count (pnum)
  --faults FILE            read faults from FILE, one "ACTION PATH [VALUE]" a line, ACTION
                           being fail, drop, cut, not-found, hang, unavailable, delay,
                           throttle, flaky or declare (e.g. "flaky /demo/album 503x2");
                           lines starting with # are comments
)";
}

namespace {

// Options that set a number: the name, the least value, where it goes.
struct NumberOption {
    const char* name;
    int low;
    // Member pointer into HostOptions, written through o.*field.
    int HostOptions::*field;
};
// The least value is enforced by readNumber, e.g. --threads 4 is refused. The port's upper bound
// is checked separately.
constexpr NumberOption numberOptions[] = {
    {"port", 0, &HostOptions::port},
    {"albums-per-page", 1, &HostOptions::albumsPerPage},
    {"pictures-per-page", 1, &HostOptions::picturesPerPage},
    {"threads", 8, &HostOptions::threads},
    {"max-connections", 1, &HostOptions::maxConnections},
    {"max-per-client", 1, &HostOptions::maxConnectionsPerClient},
    {"request-timeout-ms", 1, &HostOptions::requestTimeoutMs},
    {"idle-timeout-ms", 1, &HostOptions::idleTimeoutMs},
    {"latency-ms", 0, &HostOptions::latencyMs},
    {"rtt-ms", 0, &HostOptions::rttMs},
};

// Fault options whose value is PATH=VALUE, the rest taking a PATH alone.
bool takesValue(const std::string& name) {
    // These four are split at their first '=' into PATH and VALUE.
    return name == "delay" || name == "declare" || name == "throttle" || name == "flaky";
}

// Used both to register the options and to tell fault options apart when walking them in order.
std::vector<std::string> faultOptionNames() {
    return {"fail",        "drop",  "cut",      "not-found", "hang",
            "unavailable", "delay", "throttle", "flaky",     "declare"};
}

std::string toStd(const QString& s) {
    return s.toStdString();
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    HostOptions& o = cl.options;
    // The program may run for months: keeping every request for tests to read would not do.
    o.recordRequests = false;
    QCommandLineParser parser;
    const QString value = QStringLiteral("value");
    // Every option with a value is registered with an empty description; the text users see comes
    // from usage().
    auto withValue = [&](const char* name) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), value));
    };
    for (const NumberOption& n : numberOptions)
        withValue(n.name);
    for (const char* name : {"listen", "root", "public-name", "thumbnail-size", "set-cookie",
                             "faults", "tls-cert", "tls-key"})
        withValue(name);
    for (const std::string& name : faultOptionNames())
        withValue(name.c_str());
    parser.addOption(QCommandLineOption(QStringList{"h", "help"}));
    parser.addOption(QCommandLineOption("require-cookie"));
    parser.addOption(QCommandLineOption("log"));

    // parse treats the first entry as the program's name, so one is put in front of the real
    // arguments.
    QStringList arguments{QStringLiteral("albumhost")};
    for (const std::string& arg : args)
        arguments << QString::fromStdString(arg);
    if (!parser.parse(arguments)) {
        cl.error = toStd(parser.errorText());
        return cl;
    }
    if (!parser.positionalArguments().isEmpty()) {
        cl.error = "unexpected argument " + toStd(parser.positionalArguments().front());
        return cl;
    }
    cl.help = parser.isSet("help");
    for (const NumberOption& n : numberOptions) {
        const QString name = QString::fromLatin1(n.name);
        // A later failing number replaces the message of an earlier one.
        if (parser.isSet(name) && !readNumber(toStd(parser.value(name)), n.low, o.*n.field))
            cl.error = "--" + std::string(n.name) + " wants a number of at least " +
                       std::to_string(n.low) + ", not \"" + toStd(parser.value(name)) + "\"";
    }
    // Only checked when the numbers read well, so the bad-number message is not replaced by this
    // one.
    if (cl.error.empty() && o.port > 65535)
        cl.error = "--port wants a number up to 65535";
    if (parser.isSet("listen"))
        o.bindAddress = toStd(parser.value("listen"));
    if (parser.isSet("root"))
        o.root = toStd(parser.value("root"));
    if (parser.isSet("public-name"))
        o.publicName = toStd(parser.value("public-name"));
    if (parser.isSet("thumbnail-size") &&
        !readBox(toStd(parser.value("thumbnail-size")), o.thumbnailWidth, o.thumbnailHeight))
        cl.error = "--thumbnail-size wants WIDTHxHEIGHT, not \"" +
                   toStd(parser.value("thumbnail-size")) + "\"";
    if (parser.isSet("set-cookie")) {
        o.cookie = toStd(parser.value("set-cookie"));
        if (o.cookie.find('=') == std::string::npos)
            cl.error = "--set-cookie wants NAME=VALUE";
    }
    if (parser.isSet("tls-cert"))
        o.tlsCertificateFile = toStd(parser.value("tls-cert"));
    if (parser.isSet("tls-key"))
        o.tlsKeyFile = toStd(parser.value("tls-key"));
    // Certificate and key must come together; the message names the one that is missing.
    if (cl.error.empty() && parser.isSet("tls-cert") != parser.isSet("tls-key"))
        cl.error = parser.isSet("tls-cert") ? "--tls-cert wants its key: --tls-key FILE"
                                            : "--tls-key wants its certificate: --tls-cert FILE";
    o.requireCookie = parser.isSet("require-cookie");
    o.logRequests = parser.isSet("log");

    // Faults act in the order given, across options: walk the names as they came.
    const std::vector<std::string> faultNames = faultOptionNames();
    std::map<std::string, int> used;
    // optionNames lists names in the order given, repeats included. used[name] counts how many of
    // that name have been seen, to pick its matching entry from values(). For example, "--fail /a
    // --delay /b=5 --fail /c" yields fail /a, delay /b, fail /c. A --faults file's rules land at
    // its place in that order.
    for (const QString& found : parser.optionNames()) {
        const std::string name = toStd(found);
        const bool isFault =
            std::find(faultNames.begin(), faultNames.end(), name) != faultNames.end();
        if (!cl.error.empty() || (!isFault && name != "faults"))
            continue;
        const std::string text = toStd(parser.values(found).at(used[name]++));
        if (name == "faults") {
            // Rules are appended to o.faults; an error set here makes the loop skip every later
            // option.
            readFaultsFile(text, o.faults, cl.error);
            continue;
        }
        // --fail PATH and its kind: the same line as in a faults file.
        std::string line = name + " " + text;
        // Only the first '=' splits, so the path cannot hold one but the value can. For example,
        // "--delay /x=250" becomes "delay /x 250".
        if (takesValue(name)) {
            const std::size_t eq = text.find('=');
            if (eq == std::string::npos) {
                cl.error = "--" + name + " wants PATH=VALUE";
                break;
            }
            line = name + " " + text.substr(0, eq) + " " + text.substr(eq + 1);
        }
        std::string lineError;
        // An empty result carries the reason in lineError, reported under the option's name.
        auto rule = parseFaultLine(line, lineError);
        if (rule)
            o.faults.push_back(*rule);
        else
            cl.error = "--" + name + ": " + lineError;
    }
    return cl;
}

} // namespace albumhost
