/*
 * Tests how pasted text and the command-line host option are read into a scheme, a host, a member
 * and an album path, and the two helpers these use: the UTF-8 check and comparablePath.
 * Parameterised tables hold one input per row together with every field expected back, so a single
 * test body checks each form. Rows whose text is refused or is not an address expect empty site
 * fields, which also proves that nothing partial leaks out.
 */
#include "catalogue/albumlocation.h"

#include <gtest/gtest.h>

namespace pv {
namespace {

// Expected member and path values in the escape rows are compared against these bytes, whatever
// encoding the escapes used in the input.
const Text travelGbk = "\xC2\xC3\xD0\xD0"; // 旅行

// One row: the text handed to readAlbumLocation and each field expected back. member and albumPath
// are Text, so a row can build them by concatenation, such as "/" + travelGbk + "/album/1".
struct PastedCase {
    const char* text;
    LocationKind kind;
    const char* scheme;
    const char* host;
    Text member;
    Text albumPath;
};

class PastedText : public ::testing::TestWithParam<PastedCase> {};

// All five fields are compared for every row, so a memberName or badHost row also proves that
// scheme and host stay empty.
TEST_P(PastedText, GivesHostMemberAndAlbum) {
    const PastedCase& c = GetParam();
    const AlbumLocation got = readAlbumLocation(c.text);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.site.scheme, c.scheme);
    EXPECT_EQ(got.site.host, c.host);
    EXPECT_EQ(got.member, c.member);
    EXPECT_EQ(got.albumPath, c.albumPath);
}

using K = LocationKind;
INSTANTIATE_TEST_SUITE_P(
    Forms, PastedText,
    ::testing::Values(
        // Not an address: the member's name as it stands, spaces around it dropped.
        PastedCase{"demo", K::memberName, "", "", "demo", ""},
        PastedCase{" demo\xA1\xA1", K::memberName, "", "", "demo", ""},
        PastedCase{"http:/h/demo", K::memberName, "", "", "http:/h/demo", ""},
        PastedCase{"ftp://h/demo", K::memberName, "", "", "ftp://h/demo", ""},
        PastedCase{"httpx://h/demo", K::memberName, "", "", "httpx://h/demo", ""},
        // A member's page, its album index and the index's pages; no port, a port.
        PastedCase{"http://h.example/demo", K::address, "http", "h.example", "demo", ""},
        PastedCase{"http://h.example:8642/demo/album", K::address, "http", "h.example:8642", "demo",
                   ""},
        PastedCase{"http://h.example/demo/album/index/3", K::address, "http", "h.example", "demo",
                   ""},
        // The scheme in any case, the host in lower case, https, spaces around.
        PastedCase{"HTTP://H.Example:81/demo", K::address, "http", "h.example:81", "demo", ""},
        PastedCase{"hTtPs://H.example/demo", K::address, "https", "h.example", "demo", ""},
        PastedCase{"https://h.example:8443/demo/album", K::address, "https", "h.example:8443",
                   "demo", ""},
        PastedCase{"\xA1\xA1 http://h.example/demo  ", K::address, "http", "h.example", "demo", ""},
        // An album's own address and its pages: the album's path without "/index/N".
        PastedCase{"http://h:8642/demo/album/1", K::address, "http", "h:8642", "demo",
                   "/demo/album/1"},
        PastedCase{"http://h:8642/demo/album/12/index/0", K::address, "http", "h:8642", "demo",
                   "/demo/album/12"},
        PastedCase{"http://h:8642/demo/album/2/", K::address, "http", "h:8642", "demo",
                   "/demo/album/2"},
        PastedCase{"http://h/demo//album/2", K::address, "http", "h", "demo", "/demo/album/2"},
        PastedCase{"http://h/demo/trip", K::address, "http", "h", "demo", "/demo/trip"},
        // A trailing slash, a query and a fragment say nothing.
        PastedCase{"http://h/demo/", K::address, "http", "h", "demo", ""},
        PastedCase{"http://h/demo?from=mail", K::address, "http", "h", "demo", ""},
        PastedCase{"http://h/demo/album/2?x=/y/z#top", K::address, "http", "h", "demo",
                   "/demo/album/2"},
        PastedCase{"http://h#/demo", K::noMember, "http", "h", "", ""},
        // Percent-escapes: UTF-8 as browsers copy it, GBK otherwise, held as GBK; a raw
        // GBK character (what the box gives) keeps its escaped neighbours GBK too.
        PastedCase{"http://h/%E6%97%85%E8%A1%8C/album/1", K::address, "http", "h", travelGbk,
                   "/" + std::string(travelGbk) + "/album/1"},
        PastedCase{"http://h/%c2%c3%d0%d0", K::address, "http", "h", travelGbk, ""},
        PastedCase{"http://h/\xC2\xC3%D0%D0", K::address, "http", "h", travelGbk, ""},
        PastedCase{"http://h/a%20b", K::address, "http", "h", "a b", ""},
        // Escapes that would change the address's shape stay escaped; a broken one stays.
        PastedCase{"http://h/a%2Fb%3f%25/album", K::address, "http", "h", "a%2Fb%3f%25", ""},
        PastedCase{"http://h/a%2", K::address, "http", "h", "a%2", ""},
        PastedCase{"http://h/a%zz", K::address, "http", "h", "a%zz", ""},
        // No member.
        PastedCase{"http://h.example/", K::noMember, "http", "h.example", "", ""},
        PastedCase{"https://h.example:8443", K::noMember, "https", "h.example:8443", "", ""},
        PastedCase{"http://h?demo", K::noMember, "http", "h", "", ""},
        // Nothing can be reached there: no host, a space, user-info, a port out of range.
        PastedCase{"http:///demo", K::badHost, "", "", "", ""},
        PastedCase{"http://bad host/demo", K::badHost, "", "", "", ""},
        PastedCase{"http://me@h/demo", K::badHost, "", "", "", ""},
        PastedCase{"http://h:0/demo", K::badHost, "", "", "", ""},
        PastedCase{"http://h:65536/demo", K::badHost, "", "", "", ""},
        PastedCase{"http://h:/demo", K::badHost, "", "", "", ""},
        PastedCase{"http://h:8o/demo", K::badHost, "", "", "", ""}));

// hostText keeps the host exactly as typed, with its case and space, for the error message even
// when the host is refused; 1 and 65535, the ends of the accepted port range, are kept in
// site.host.
TEST(PastedText, KeepsTheHostAsGivenForTheMessage) {
    EXPECT_EQ(readAlbumLocation("http://Bad Host:8642/demo").hostText, "Bad Host:8642");
    EXPECT_EQ(readAlbumLocation("http://h:65535/demo").site.host, "h:65535");
    EXPECT_EQ(readAlbumLocation("http://h:1/demo").site.host, "h:1");
}

// accepted says whether readAlbumHost must return a value; scheme and host are checked only when
// it does.
struct HostCase {
    const char* text;
    bool accepted;
    const char* scheme;
    const char* host;
};

class CommandLineHost : public ::testing::TestWithParam<HostCase> {};

// The contract is either a value with an empty problem, or no value with a non-empty problem.
TEST_P(CommandLineHost, IsReadOrRefusedWithAReason) {
    const HostCase& c = GetParam();
    Text problem;
    const auto got = readAlbumHost(c.text, problem);
    ASSERT_EQ(got.has_value(), c.accepted) << problem;
    if (got) {
        EXPECT_EQ(got->scheme, c.scheme);
        EXPECT_EQ(got->host, c.host);
        EXPECT_TRUE(problem.empty());
    } else {
        EXPECT_FALSE(problem.empty());
        // The problem is printed as a single terminal line, so it must hold no newline.
        EXPECT_EQ(problem.find('\n'), Text::npos); // one line for the terminal
    }
}

// A bare host defaults to http, and the scheme and host are lowered. A lone trailing "/" is
// accepted but a path is refused, as are user-info, ports 0 and 65536, an empty or negative port,
// a missing host, a space and an ftp scheme.
INSTANTIATE_TEST_SUITE_P(
    Values, CommandLineHost,
    ::testing::Values(HostCase{"pics.example", true, "http", "pics.example"},
                      HostCase{"Pics.Example:8642", true, "http", "pics.example:8642"},
                      HostCase{"http://pics.example:1", true, "http", "pics.example:1"},
                      HostCase{"HTTPS://pics.example:65535/", true, "https", "pics.example:65535"},
                      HostCase{"https://pics.example", true, "https", "pics.example"},
                      HostCase{"pics.example:0", false, "", ""},
                      HostCase{"pics.example:65536", false, "", ""},
                      HostCase{"pics.example:", false, "", ""},
                      HostCase{"pics.example:-1", false, "", ""}, HostCase{":8642", false, "", ""},
                      HostCase{"", false, "", ""}, HostCase{"pics example", false, "", ""},
                      HostCase{"ftp://pics.example", false, "", ""},
                      HostCase{"http://pics.example/demo", false, "", ""},
                      HostCase{"me@pics.example", false, "", ""}));

// Both calls share one problem string; the second check holds whether readAlbumHost replaces the
// text or adds to it. Port 70000 is above the limit, so the message must name 65535.
TEST(CommandLineHost, NamesTheProblem) {
    Text problem;
    readAlbumHost("pics example", problem);
    EXPECT_NE(problem.find("space"), Text::npos) << problem;
    readAlbumHost("pics.example:70000", problem);
    EXPECT_NE(problem.find("65535"), Text::npos) << problem;
}

// Well-formed sequences of one to four bytes must pass. The refused rows include a sequence cut
// short, a lone continuation byte and the same bytes as travelGbk, so GBK text is never mistaken
// for UTF-8 when escapes are decoded.
TEST(AddressText, Utf8IsTakenOnlyWhenWellFormed) {
    struct Case {
        const char* bytes;
        bool valid;
    };
    for (const Case& c :
         {Case{"plain", true}, Case{"\xE6\x97\x85", true}, Case{"\xF4\x8F\xBF\xBF", true},
          Case{"\xC2\x80", true}, Case{"\xC0\x80", false}, Case{"\xC1\xBF", false},
          Case{"\xE0\x9F\xBF", false}, Case{"\xED\xA0\x80", false}, Case{"\xF4\x90\x80\x80", false},
          Case{"\xE6\x97", false}, Case{"\x80", false}, Case{"\xC2\xC3\xD0\xD0", false}})
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
}

// comparablePath reduces a path the same way album paths are read, so two spellings of one album
// compare equal: escapes are decoded to GBK, empty segments and a trailing slash are dropped, and
// the query and fragment are cut. For example, "//demo/album/1?x=2#y" gives "/demo/album/1", and
// an empty path stays empty.
TEST(AddressText, ComparablePathsIgnoreEscapesEmptySegmentsAndQueries) {
    EXPECT_EQ(comparablePath("/%E6%97%85%E8%A1%8C/album/1/"), "/" + travelGbk + "/album/1");
    EXPECT_EQ(comparablePath("//demo/album/1?x=2#y"), "/demo/album/1");
    EXPECT_EQ(comparablePath(""), "");
}

} // namespace
} // namespace pv
