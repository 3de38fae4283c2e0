/*
 * Checks the address-cutting functions against a table of addresses, each row giving the expected
 * lower-cased host, the host with its port text, the path, the numeric port and whether the
 * address counts as secure. One parameterized test runs every row through urlHost with and without
 * its second argument, urlPath, urlPort and urlIsSecure, so a change to any cut names the address
 * it broke.
 */
#include "web/urlparts.h"

#include <gtest/gtest.h>

namespace pv {
namespace {

// One address with every expected cut; secure defaults to false, so the http rows leave it out.
struct UrlCase {
    const char* address;
    const char* host;
    const char* hostWithPort;
    const char* path;
    // Expected port: 80 or 443 when none is written, 0 when the text after the colon starts with
    // no digit or overflows, and otherwise only the leading digits, so 81.9 gives 81.
    std::int32_t port;
    bool secure = false;
};

class UrlPartsTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlPartsTest, CutsHostPathAndPort) {
    const UrlCase& c = GetParam();
    EXPECT_EQ(urlHost(c.address), c.host);
    // A second argument of 1 keeps the colon and the port text exactly as written, even when empty
    // or not numeric, while the host part is still lower-cased.
    EXPECT_EQ(urlHost(c.address, 1), c.hostWithPort);
    EXPECT_EQ(urlPath(c.address), c.path);
    EXPECT_EQ(urlPort(c.address), c.port);
    EXPECT_EQ(urlIsSecure(c.address), c.secure);
}

// The upper-case scheme rows show that only a lower-case scheme is stripped: otherwise the text up
// to the first colon becomes the host, the rest from "//" the path, the port is 0, and nothing
// counts as secure. An empty address gives an empty host, path "/" and port 80.
INSTANTIATE_TEST_SUITE_P(
    Addresses, UrlPartsTest,
    ::testing::Values(
        UrlCase{"http://pics.example/a/b.jpg", "pics.example", "pics.example", "/a/b.jpg", 80},
        UrlCase{"http://Pics.Example:81/Dir/B.JPG", "pics.example", "pics.example:81", "/Dir/B.JPG",
                81},
        UrlCase{"http://pics.example", "pics.example", "pics.example", "/", 80},
        UrlCase{"http://pics.example:81", "pics.example", "pics.example:81", "/", 81},
        UrlCase{"http://pics.example/", "pics.example", "pics.example", "/", 80},
        UrlCase{"pics.example/a/b", "pics.example", "pics.example", "/a/b", 80},
        UrlCase{"pics.example", "pics.example", "pics.example", "/", 80},
        UrlCase{"http://pics.example/a?x=1/2", "pics.example", "pics.example", "/a?x=1/2", 80},
        UrlCase{"http://pics.example:/a", "pics.example", "pics.example:", "/a", 0},
        UrlCase{"http://pics.example:abc/a", "pics.example", "pics.example:abc", "/a", 0},
        UrlCase{"http://pics.example:81.9/a", "pics.example", "pics.example:81.9", "/a", 81},
        UrlCase{"HTTP://PICS.EXAMPLE/A", "http", "http:", "//PICS.EXAMPLE/A", 0},
        // "https://" beside "http://": the same cuts, port 443 when none is given. Only the
        // lower-case scheme, as for http.
        UrlCase{"https://pics.example/a", "pics.example", "pics.example", "/a", 443, true},
        UrlCase{"https://Pics.Example:8443/Dir/B.JPG", "pics.example", "pics.example:8443",
                "/Dir/B.JPG", 8443, true},
        UrlCase{"https://pics.example", "pics.example", "pics.example", "/", 443, true},
        UrlCase{"https://pics.example:443/", "pics.example", "pics.example:443", "/", 443, true},
        UrlCase{"https://pics.example:/a", "pics.example", "pics.example:", "/a", 0, true},
        UrlCase{"HTTPS://PICS.EXAMPLE/A", "https", "https:", "//PICS.EXAMPLE/A", 0},
        // The first scheme in the text decides, wherever the other one stands.
        UrlCase{"http://a.example/?next=https://b.example/c", "a.example", "a.example",
                "/?next=https://b.example/c", 80},
        UrlCase{"https://a.example/?next=http://b.example/c", "a.example", "a.example",
                "/?next=http://b.example/c", 443, true},
        UrlCase{"", "", "", "/", 80},
        // Beyond the table: the trail byte of a double-byte character ("A" here) keeps its
        // case, full-width port digits count as digits, and a port beyond 32 bits is none.
        UrlCase{"http://Pics\xB0\x41.example/a", "pics\xB0\x41.example", "pics\xB0\x41.example",
                "/a", 80},
        UrlCase{"http://pics.example:\xA3\xB8\xA3\xB1/a", "pics.example",
                "pics.example:\xA3\xB8\xA3\xB1", "/a", 81},
        UrlCase{"http://pics.example:99999999999/a", "pics.example", "pics.example:99999999999",
                "/a", 0}));

} // namespace
} // namespace pv
