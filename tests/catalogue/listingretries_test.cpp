// A listing whose host is briefly busy: the page crew's fetch of that page is tried again.
#include "albumhost/albumhost.h"
#include "catalogue/listingfetch.h"
#include "support/hostoptions.h"
#include "support/httpcapture.h"
#include "support/testsupport.h"

#include <atomic>
#include <gtest/gtest.h>

namespace pv {
namespace {

using test::HttpCapture;
using test::httpReply;
using test::ScriptedReply;

// The fixture brings in the shared application state and the window port, which the test reads
// back through appState() and port.
class ListingRetries : public test::StateFixture {};

TEST_F(ListingRetries, APageBusyOnceStillGivesItsRecords) {
    albumhost::HostOptions options = test::ownMembersHost();
    options.picturesPerPage = 4;
    albumhost::AlbumHost host(options); // only its pages are used, served from here
    host.addAlbum("f", {"five pages", albumhost::numberedPictures(20), {}});
    const std::string album = host.albums("f").at(0).path;

    HttpCapture server;
    server.setKeepAlive(true);
    std::atomic<int> busyAnswers{0};
    server.setResponder([&](const std::string& raw) {
        const std::string line = test::parseRequest(raw).requestLine;
        // The request line looks like "GET /x/index/2 HTTP/1.1": skipping the four bytes of "GET "
        // and stopping at the last space leaves the path, "/x/index/2".
        const std::string path = line.substr(4, line.rfind(' ') - 4);
        // The counter rises on every request for page 2, so only the first one is answered busy
        // and a second request finds it at 1 and gets the page.
        if (path == album + "/index/2" && busyAnswers++ == 0)
            return ScriptedReply{httpReply(503, "busy", "Retry-After: 0\r\n")};
        return ScriptedReply{httpReply(200, host.contentAt(path))};
    });

    const Text address = server.origin() + album;
    // 20 pictures at 4 a page make 5 pages, which is the count checked next.
    countListingPages(address);
    ApplicationState& s = appState();
    ASSERT_EQ(s.pageCount, 5);
    s.listingBaseUrl = address;
    s.busy = 1;
    fetchListingSections();
    for (std::size_t n = 0; n < s.pageSections.size(); ++n)
        EXPECT_FALSE(s.pageSections[n].empty()) << "page " << n + 1;
    EXPECT_EQ(searchAll(s.pictureSourcePattern, s.listingText).size(), 20u);
    // Two requests for page 2: the busy answer and its retry.
    EXPECT_EQ(busyAnswers.load(), 2);
    EXPECT_EQ(port.progressPosition, 5) << "one step a page, whatever its tries";
}

} // namespace
} // namespace pv
