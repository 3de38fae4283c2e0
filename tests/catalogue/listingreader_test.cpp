// Several listings read at once: each one whole and as readPagedListing reads it, the pages
// told as they arrive, a later listing ready while an earlier one still waits, and a stop.
#include "albumhost/albumhost.h"
#include "catalogue/listingfetch.h"
#include "catalogue/listingreader.h"
#include "support/hostoptions.h"
#include "support/testsupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace pv {
namespace {

class ListingReaderTest : public test::StateFixture {
protected:
    // Member "tester" with albums of these picture counts, two pictures a listing page.
    void startHost(const std::vector<int>& counts,
                   const std::vector<albumhost::FaultRule>& faults = {}) {
        albumhost::HostOptions options = test::ownMembersHost();
        options.picturesPerPage = 2;
        host = std::make_unique<albumhost::AlbumHost>(options);
        int k = 0;
        for (const int count : counts)
            host->addAlbum("tester", {"album" + std::to_string(++k),
                                      albumhost::numberedPictures(count, 40, 30)});
        for (const auto& rule : faults)
            host->addFault(rule);
        ASSERT_TRUE(host->start()) << host->error();
    }
    std::vector<Text> addresses() const {
        std::vector<Text> out;
        for (const auto& album : host->albums("tester"))
            out.push_back(host->url(album.path));
        return out;
    }

    std::unique_ptr<albumhost::AlbumHost> host;
};

TEST_F(ListingReaderTest, EveryListingAsReadAlone) {
    startHost({1, 9, 0, 4, 2, 7, 1, 3, 5, 2, 11, 6});
    const std::vector<Text> all = addresses();
    std::vector<PagedListing> alone;
    for (const Text& address : all)
        alone.push_back(readPagedListing(address));

    host->clearRequests();
    ListingReader reader(all);
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::vector<std::pair<int, int>> told;
        const PagedListing listing = reader.take(i, [&](int read, int pages) {
            told.push_back({read, pages});
        });
        EXPECT_TRUE(listing.answered) << i;
        EXPECT_EQ(listing.pages, alone[i].pages) << i;
        EXPECT_EQ(listing.text, alone[i].text) << i;
        // The count first, then the pages read, rising to the last.
        ASSERT_FALSE(told.empty()) << i;
        EXPECT_EQ(told.front(), std::make_pair(0, listing.pages)) << i;
        EXPECT_EQ(told.back(), std::make_pair(listing.pages, listing.pages)) << i;
        for (std::size_t t = 1; t < told.size(); ++t)
            EXPECT_LT(told[t - 1].first, told[t].first) << i;
    }
    // A listing is handed over once.
    EXPECT_TRUE(reader.take(0).text.empty());
    // Every page asked for once: the first at the listing's own address, not again as
    // "/index/0".
    std::size_t pages = 0;
    for (const PagedListing& listing : alone)
        pages += static_cast<std::size_t>(std::max(listing.pages, 1));
    const auto requests = host->requests();
    EXPECT_EQ(requests.size(), pages);
    for (const auto& r : requests)
        EXPECT_EQ(r.target.find("/index/0"), std::string::npos) << r.target;
}

TEST_F(ListingReaderTest, UnansweredPagesMakeOnlyTheirListingFail) {
    startHost({4, 4, 4}, {{"/tester/album/1/index/1", albumhost::Fault::notFound},
                          {"/tester/album/2", albumhost::Fault::notFound}});
    ListingReader reader(addresses());
    const PagedListing first = reader.take(0);
    EXPECT_FALSE(first.answered);
    EXPECT_EQ(first.pages, 2);
    EXPECT_TRUE(first.text.empty());
    const PagedListing second = reader.take(1);
    EXPECT_FALSE(second.answered);
    EXPECT_EQ(second.pages, 0);
    const PagedListing third = reader.take(2);
    EXPECT_TRUE(third.answered);
    EXPECT_EQ(third.pages, 2);
}

TEST_F(ListingReaderTest, LaterListingsAreReadWhileAnEarlierOneWaits) {
    // The first album's last page never answers: the others are whole all the same.
    startHost({6, 4, 4, 2}, {{"/tester/album/1/index/2", albumhost::Fault::hang}});
    const std::vector<Text> all = addresses();
    ListingReader reader(all);
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_TRUE(reader.take(i).answered) << i;
    reader.stop();
    host->stop(); // the hanging page ends now
    const PagedListing first = reader.take(0);
    EXPECT_FALSE(first.answered);
    EXPECT_TRUE(first.text.empty());
}

TEST_F(ListingReaderTest, StopLeavesTheRestUnreadAndEndsAtOnce) {
    // Two pages each: a first page already under way cannot make its listing whole.
    startHost({4, 4, 4}, {{"/tester/album/*", albumhost::Fault::delay, 200}});
    ListingReader reader(addresses());
    reader.stop();
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(reader.take(i).answered) << i;
}

TEST_F(ListingReaderTest, NoListings) {
    ListingReader reader({});
    EXPECT_FALSE(reader.take(0).answered);
}

} // namespace
} // namespace pv
