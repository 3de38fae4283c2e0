/*
 * Unit tests for the helpers that turn listing pages into records: the page count read from the
 * last-page marker, a page's text up to its first zero byte, the full-size picture address made
 * from a thumbnail's, and album and picture fields searched in the shared listing text and added
 * as records. The Records tests share application state through StateFixture, so the listing text
 * is set first, then the fields are searched, then records are added or gathered by runCrew.
 */
#include "catalogue/albumlisting.h"
#include "catalogue/listingfetch.h"
#include "catalogue/photolisting.h"
#include "core/crew.h"
#include "core/settings.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace pv {
namespace {

// The marker is built in GBK because the page bytes are GBK; the same characters in UTF-8 are not
// recognised, as one of the cases shows.
const Text marker = "\">" + utf8ToGbk("[尾页]");

TEST(PageCount, FromTheLastPageMarker) {
    struct Case {
        const char* what;
        Text page;
        std::int32_t pages;
    } cases[] = {
        {"no marker", "<div id=\"forimgs\"></div>", 1},
        {"empty page", "", 1},
        {"last index 4", "<a href=\"/demo/album/index/4" + marker, 5},
        {"the last marker counts", "/index/2" + marker + " /index/7" + marker, 8},
        {"no digits", "<a href=\"/demo/album/index/" + marker, 1},
        {"no slash before the marker", "<a href=\"" + marker, 1},
        {"index -1: no pages", "/index/-1" + marker, 0},
        {"index below -1: no pages", "/index/-5" + marker, 0},
        {"huge index capped", "/index/99999999999" + marker, maxListingPages},
        {"index at the cap", "/index/99999" + marker, maxListingPages},
        {"index one past the cap", "/index/100000" + marker, maxListingPages},
        {"full-width digits", "/index/\xA3\xB3" + marker, 4},
        {"marker in UTF-8 is not the marker", "/index/4\">[尾页]", 1},
        // The "/" must come before the marker, not from a later part of the page.
        {"slash after the marker ignored", "/index/3" + marker + "</a>", 4},
    };
    // The index before the marker is the last page counted from zero: "/index/4" gives 5 pages,
    // and "/index/-1" gives 0.
    for (const auto& c : cases)
        EXPECT_EQ(pageCountOf(c.page), c.pages) << c.what;
}

TEST(PageCount, MarkerNeverStartsInsideADoubleByteCharacter) {
    // 0xB2 0x22 is not valid GBK, but a lead byte swallowing the quote must hide the
    // marker that would otherwise begin at its second byte.
    const Text hidden = "/index/4\xB2" + marker;
    // Without a marker that can be matched, the count falls back to 1, as in the "no marker" case.
    EXPECT_EQ(pageCountOf(hidden), 1);
}

TEST(PageText, StopsAtTheFirstZeroByte) {
    // The explicit length keeps the zero byte inside the input, so "cd" is there and must be
    // dropped.
    EXPECT_EQ(pageText(Bytes("ab\0cd", 5)), "ab");
    EXPECT_EQ(pageText("abc"), "abc");
}

TEST(FullSizeAddress, ReplacesEveryAbpic) {
    struct Case {
        Text thumbnail, full;
    } cases[] = {
        {"x/abpic/y.jpg", "x/pic/y.jpg"},
        {"http://h/abpic/a/abpic/b.jpg", "http://h/pic/a/pic/b.jpg"},
        {"http://h/ABPIC/b.jpg", "http://h/pic/b.jpg"},
        {"http://h/b.jpg", "http://h/b.jpg"},
        {"", ""},
    };
    // The match is case-insensitive, as the "ABPIC" case shows, and an address without it comes
    // back unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(fullSizeAddress(c.thumbnail), c.full) << c.thumbnail;
}

using Records = test::StateFixture;

TEST_F(Records, AlbumsPairedByPositionKeepOnlyComplete) {
    test::changeSettings([](Settings& s) { s.albumHost = "127.0.0.1:9"; });
    // The third record has no pnum, so it is not counted as an album; the second's pnum "x" is
    // kept as text, not rejected as a non-number.
    appState().listingText = R"(purl:"/m/a",pname:"A",pnum:"12" purl:"/m/b",pname:"B",pnum:"x" )"
                             R"(purl:"/m/c",pname:"C")";
    const AlbumFields fields = searchAlbumFields();
    ASSERT_EQ(fields.albums(), 2u);
    for (std::size_t i = 0; i < fields.albums(); ++i)
        addAlbumRecord(fields, i);
    ApplicationState& s = appState();
    EXPECT_EQ(s.albumUrls, (TextList{"http://127.0.0.1:9/m/a", "http://127.0.0.1:9/m/b"}));
    EXPECT_EQ(albumItemText(1), "A(12)");
    EXPECT_EQ(albumItemText(2), "B(x)");
}

TEST_F(Records, TheDropDownShowsANameAsListed) {
    // The name is shown as the listing has it, with "&amp;" left undecoded.
    appState().listingText = R"(purl:"/m/a",pname:"Big &amp; Co",pnum:"3" )";
    const AlbumFields fields = searchAlbumFields();
    ASSERT_EQ(fields.albums(), 1u);
    addAlbumRecord(fields, 0);
    EXPECT_EQ(albumItemText(1), "Big &amp; Co(3)");
}

TEST_F(Records, PictureRecordsInTextOrderWhateverTheWorkers) {
    ApplicationState& s = appState();
    Text text;
    // 500 records, each with a distinct number in all three fields, so any record that lands in
    // the wrong slot shows up.
    for (int i = 1; i <= 500; ++i)
        text += "psrc:\"http://h/abpic/" + std::to_string(i) + ".jpg\",psize:\"" +
                std::to_string(i) + "\",pname:\"n&amp;" + std::to_string(i) + "\" ";
    // A trailing record without psize and pname still needs its psrc only.
    text += "psrc:\"http://h/abpic/last.jpg\"";
    s.listingText = text;
    searchPictureFields();
    ASSERT_TRUE(runCrew(pictureRecordWorker));
    ASSERT_EQ(s.pictureUrls.size(), 501u);
    for (int i = 1; i <= 500; ++i) {
        const auto n = static_cast<std::size_t>(i - 1);
        ASSERT_EQ(s.thumbnailUrls[n], "http://h/abpic/" + std::to_string(i) + ".jpg");
        ASSERT_EQ(s.pictureUrls[n], "http://h/pic/" + std::to_string(i) + ".jpg");
        ASSERT_EQ(s.pictureSizes[n], std::to_string(i));
        ASSERT_EQ(s.pictureNames[n], "n&amp;" + std::to_string(i)); // entities stay as written
    }
    EXPECT_EQ(s.pictureUrls[500], "http://h/pic/last.jpg");
    EXPECT_EQ(s.pictureSizes[500], "");
    EXPECT_EQ(s.pictureNames[500], "");
    // 501 steps: the 500 numbered records plus the trailing one.
    EXPECT_EQ(port.progressPosition, 501); // one step per record, each counted once
}

} // namespace
} // namespace pv
