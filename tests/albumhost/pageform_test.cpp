// The host's pages read with Picvora's own parsers: marker, page count, sections, fields.
#include "demohostsuite.h"
#include "listingreader.h"
#include "rawclient.h"

#include "albumhost/albumhost.h"
#include "core/text.h"
#include "support/hostoptions.h"

#include <QImage>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace albumhost::test {
namespace {

class DemoHost : public DemoHostSuite {};

// Decodes bytes with Qt; a null QImage means they are not an image Qt can read.
QImage decoded(const std::string& bytes) {
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                       static_cast<int>(bytes.size()));
    return image;
}

// The demo index is expected to fit on one page, with one section whose url, name and count fields
// match the host's own album records in order.
TEST_F(DemoHost, IndexIsOnePageWithOneSectionAndEveryAlbumsFields) {
    RawReply reply = rawGet(host->port(), "/demo/album");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=GBK");
    const std::string page = pageText(reply.body);
    EXPECT_EQ(page, reply.body) << "no zero byte in a page";
    // -1 from findLastText means the last-page marker, in the GBK form the page is served in, is
    // absent; a listing of one page carries none.
    EXPECT_EQ(pv::findLastText(page, "\">" + gbk("[尾页]")), -1);
    EXPECT_EQ(pageCountOf(page), 1);
    // Exactly one section is asserted before sectionOf is used, so the field lists below come from
    // that section only.
    ASSERT_EQ(fields(parsers().section, page).size(), 1u);

    const std::string section = sectionOf(page);
    const auto albums = host->albums("demo");
    const auto urls = fields(parsers().purl, section);
    const auto names = fields(parsers().pname, section);
    const auto counts = fields(parsers().pnum, section);
    ASSERT_EQ(urls.size(), albums.size());
    ASSERT_EQ(names.size(), albums.size());
    ASSERT_EQ(counts.size(), albums.size());
    for (std::size_t i = 0; i < albums.size(); ++i) {
        EXPECT_EQ(urls[i], albums[i].path);
        EXPECT_EQ(names[i], albums[i].name);
        EXPECT_EQ(counts[i], albums[i].declaredCount);
    }
    // Index 0 is the same page as the listing's own address.
    EXPECT_EQ(sectionOf(pageText(rawGet(host->port(), "/demo/album/index/0").body)), section);
}

// The demo member must hold albums the other tests need: one with more than 24 pictures, an empty
// one declaring "0", one of at least 600, and a file name repeated within an album, a name with no
// dot, and a name with exactly two dots.
TEST_F(DemoHost, DemoMemberHasTheAlbumsTheOtherTestsRelyOn) {
    const auto albums = host->albums("demo");
    ASSERT_GE(albums.size(), 5u);
    bool manyPages = false, empty = false, large = false, repeated = false, noDot = false,
         twoDots = false;
    for (const AlbumInfo& a : albums) {
        EXPECT_FALSE(a.name.empty());
        manyPages = manyPages || a.pictures.size() > 24;
        empty = empty || (a.pictures.empty() && a.declaredCount == "0");
        large = large || a.pictures.size() >= 600;
        std::map<std::string, int> seen;
        for (const PictureInfo& p : a.pictures) {
            // Text after the last slash of the thumbnail path must equal the file name; with no
            // slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is compared.
            const std::string last = p.thumbnailPath.substr(p.thumbnailPath.rfind('/') + 1);
            EXPECT_EQ(last, p.fileName);
            // seen is rebuilt for each album, so a name counts as repeated only within one album.
            repeated = repeated || ++seen[last] > 1;
            noDot = noDot || last.find('.') == std::string::npos;
            twoDots = twoDots || std::count(last.begin(), last.end(), '.') == 2;
        }
    }
    EXPECT_TRUE(manyPages);
    EXPECT_TRUE(empty);
    EXPECT_TRUE(large);
    EXPECT_TRUE(repeated);
    EXPECT_TRUE(noDot);
    EXPECT_TRUE(twoDots);
    EXPECT_EQ(albums[0].name, gbk("旅行风景"));
}

// Pictures sharing a file name within an album must have distinct paths and distinct, non-empty
// content; only the first two of each group are compared.
TEST_F(DemoHost, PicturesWithOneFileNameAreDifferentPicturesAtDifferentAddresses) {
    for (const AlbumInfo& a : host->albums("demo")) {
        std::map<std::string, std::vector<const PictureInfo*>> byName;
        for (const PictureInfo& p : a.pictures)
            byName[p.fileName].push_back(&p);
        for (const auto& [name, pictures] : byName) {
            if (pictures.size() < 2)
                continue;
            const std::string first = host->contentAt(pictures[0]->picturePath);
            const std::string second = host->contentAt(pictures[1]->picturePath);
            EXPECT_NE(pictures[0]->picturePath, pictures[1]->picturePath);
            EXPECT_FALSE(first.empty());
            EXPECT_NE(first, second);
        }
    }
}

// Album 2 has a name containing "&amp;", and the parser must return it as written rather than as a
// decoded "&".
TEST_F(DemoHost, EntityInANameStaysAsWritten) {
    const auto albums = host->albums("demo");
    const std::string section = sectionOf(pageText(rawGet(host->port(), albums[2].path).body));
    const auto names = fields(parsers().pname, section);
    EXPECT_NE(std::find(names.begin(), names.end(), gbk("猫&amp;狗")), names.end());
}

// A listing of one page and of many, read page by page as the client reads it.
struct ListingCase {
    const char* label;
    // Passed to HostOptions as the number of albums on one index page.
    int albumsPerPage;
    // Passed to HostOptions as the number of pictures on one album page.
    int picturesPerPage;
    std::vector<int> albumSizes; // pictures in each album of member "t"
    int album;                   // 0: the album index; k: album k
    // Number of pages the listing must span; every page must also name it as its last page.
    int pages;
};

class ListingForm : public ::testing::TestWithParam<ListingCase> {};

// Builds its own host with member "t" from the case, reads one listing across all its pages, and
// checks each record in order against the host's albums.
TEST_P(ListingForm, ParsersFindPageCountAndEveryRecordInOrder) {
    const ListingCase& c = GetParam();
    HostOptions options = pv::test::ownMembersHost();
    options.albumsPerPage = c.albumsPerPage;
    options.picturesPerPage = c.picturesPerPage;
    AlbumHost host(options);
    for (std::size_t i = 0; i < c.albumSizes.size(); ++i)
        host.addAlbum("t", {"相册" + std::to_string(i + 1), numberedPictures(c.albumSizes[i])});
    ASSERT_TRUE(host.start());
    const auto albums = host.albums("t");
    // album is counted from 1, so case k reads albums[k - 1], and 0 reads the index.
    const std::string address = c.album == 0 ? AlbumHost::indexPath("t")
                                             : albums[static_cast<std::size_t>(c.album - 1)].path;

    ListingRead read = readListing(host.port(), address);
    ASSERT_EQ(read.pages, c.pages);
    for (const std::string& page : read.pageTexts) {
        EXPECT_EQ(fields(parsers().section, page).size(), 1u) << "one forimgs section a page";
        // Every page of a listing of many pages names the same last page.
        EXPECT_EQ(pageCountOf(page), c.pages);
    }
    if (c.album == 0) {
        // Fields are taken from read.joined, so the records of all pages are checked as one
        // sequence, in order.
        const auto urls = fields(parsers().purl, read.joined);
        const auto names = fields(parsers().pname, read.joined);
        const auto counts = fields(parsers().pnum, read.joined);
        ASSERT_EQ(urls.size(), albums.size());
        ASSERT_EQ(names.size(), albums.size());
        ASSERT_EQ(counts.size(), albums.size());
        for (std::size_t i = 0; i < albums.size(); ++i) {
            EXPECT_EQ(urls[i], albums[i].path);
            EXPECT_EQ(names[i], gbk(("相册" + std::to_string(i + 1)).c_str()));
            // Counts arrive as text and are compared as integers with the sizes the case declared.
            EXPECT_EQ(pv::integerValue(counts[i]), c.albumSizes[i]);
        }
        return;
    }
    const auto& pictures = albums[static_cast<std::size_t>(c.album - 1)].pictures;
    const auto sources = fields(parsers().psrc, read.joined);
    const auto sizes = fields(parsers().psize, read.joined);
    const auto names = fields(parsers().pname, read.joined);
    ASSERT_EQ(sources.size(), pictures.size());
    ASSERT_EQ(sizes.size(), pictures.size());
    ASSERT_EQ(names.size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(sources[i], host.url(pictures[i].thumbnailPath));
        // Every picture that numberedPictures gives is expected to report 400x300.
        EXPECT_EQ(sizes[i], "400x300");
        EXPECT_EQ(names[i], pictures[i].name);
    }
}

// For example, three albums at two per page make two pages, and four fill two pages exactly with
// no empty third. 24 pictures at 24 per page make one page and 25 make two. An album of 15
// pictures at 3 per page spans 5 pages, and an empty album still has one page.
INSTANTIATE_TEST_SUITE_P(
    Pages, ListingForm,
    ::testing::Values(ListingCase{"indexOfOnePage", 20, 24, {1, 2, 3}, 0, 1},
                      ListingCase{"indexOfTwoPagesThreeAlbums", 2, 24, {1, 2, 3}, 0, 2},
                      ListingCase{"indexFullPagesExactly", 2, 24, {1, 1, 1, 1}, 0, 2},
                      ListingCase{"emptyAlbum", 20, 24, {0}, 1, 1},
                      ListingCase{"albumOfOneFullPage", 20, 24, {24}, 1, 1},
                      ListingCase{"albumOneOverAPage", 20, 24, {25}, 1, 2},
                      ListingCase{"albumOfFivePages", 20, 3, {2, 15}, 2, 5}),
    [](const auto& param) { return std::string(param.param.label); });

// Demo album 3 holds 600 pictures and is expected to span 25 pages. The first, middle and last
// records are followed to their thumbnail and full picture.
TEST_F(DemoHost, LargeAlbumSpansManyPagesAndPsrcLeadsToThumbnailAndPicture) {
    const AlbumInfo large = host->albums("demo")[3];
    ASSERT_EQ(large.pictures.size(), 600u);
    ListingRead read = readListing(host->port(), large.path);
    EXPECT_EQ(read.pages, 25);
    const auto sources = fields(parsers().psrc, read.joined);
    const auto sizes = fields(parsers().psize, read.joined);
    ASSERT_EQ(sources.size(), 600u);
    const std::string prefix = "http://" + host->hostAndPort() + "/";
    for (std::size_t i : {std::size_t(0), std::size_t(299), std::size_t(599)}) {
        const std::string& src = sources[i];
        // rfind with position 0 returns 0 only when src starts with prefix.
        ASSERT_EQ(src.rfind(prefix, 0), 0u) << src;
        // Cutting one character short of the prefix keeps the path's leading slash.
        const std::string path = src.substr(prefix.size() - 1);
        RawReply thumb = rawGet(host->port(), path);
        // The full picture's path is the thumbnail's with /abpic/ replaced by /pic/, matched
        // regardless of case.
        RawReply full = rawGet(host->port(), pv::replaceAllIgnoreCase(path, "/abpic/", "/pic/"));
        ASSERT_EQ(thumb.status, 200);
        ASSERT_EQ(full.status, 200);
        EXPECT_EQ(thumb.header("Content-Type"), "image/jpeg");
        EXPECT_EQ(full.body, host->contentAt(large.pictures[i].picturePath));
        QImage t = decoded(thumb.body);
        QImage f = decoded(full.body);
        ASSERT_FALSE(t.isNull());
        ASSERT_FALSE(f.isNull());
        // psize must give the full picture's pixel size, as width x height.
        EXPECT_EQ(std::to_string(f.width()) + "x" + std::to_string(f.height()), sizes[i]);
        EXPECT_LE(t.width(), 150);
        EXPECT_LE(t.height(), 143);
        // The thumbnail must fit a 150x143 box and touch at least one of its sides.
        EXPECT_TRUE(t.width() == 150 || t.height() == 143) << "scaled to fit, not smaller";
    }
}

// A 100x80 picture is smaller than the box and stays 100x80. A 600x200 one is scaled by 150/600 =
// 0.25 to 150x50. With a 0x0 box, the thumbnail address serves the picture's own bytes.
TEST(PageForm, ThumbnailOfASmallPictureIsNotEnlargedAndBoxZeroServesThePicture) {
    HostOptions options = pv::test::ownMembersHost();
    AlbumHost host(options);
    // No start() is called; contentAt is used on the host's content directly.
    host.addAlbum("t", {"小", {{"s.jpg", "", 1, 100, 80}, {"big.jpg", "", 2, 600, 200}}});
    auto pictures = host.albums("t")[0].pictures;
    QImage small = decoded(host.contentAt(pictures[0].thumbnailPath));
    EXPECT_EQ(small.size(), QSize(100, 80));
    QImage wide = decoded(host.contentAt(pictures[1].thumbnailPath));
    EXPECT_EQ(wide.size(), QSize(150, 50));

    options.thumbnailWidth = 0;
    options.thumbnailHeight = 0;
    AlbumHost same(options);
    same.addAlbum("t", {"小", {{"big.jpg", "", 2, 600, 200}}});
    pictures = same.albums("t")[0].pictures;
    EXPECT_EQ(same.contentAt(pictures[0].thumbnailPath), same.contentAt(pictures[0].picturePath));
}

// Names holding quotes, "/div" and the last-page marker must leave the page parseable. Each
// section must still yield one record per album or picture, and each address must still lead to
// its picture.
TEST(PageForm, NamesThatWouldBreakTheFormAreWrittenSafely) {
    HostOptions options = pv::test::ownMembersHost();
    AlbumHost host(options);
    // Quotes end a value; "/div" ends the section; ">[尾页]" after a quote is the marker.
    host.addAlbum("t", {"引\"号/div", {{"divide.jpg", "a/DIV\"b"}, {"q\"uote.jpg", ">[尾页]x"}}});
    host.addAlbum("t", {">[尾页]", numberedPictures(1)});
    host.addAlbum("t", {"[尾页]", numberedPictures(1)});
    ASSERT_TRUE(host.start());

    const std::string index = pageText(rawGet(host.port(), "/t/album").body);
    EXPECT_EQ(pageCountOf(index), 1) << "no marker on a listing of one page";
    const std::string section = sectionOf(index);
    EXPECT_EQ(fields(parsers().purl, section).size(), 3u);
    EXPECT_EQ(fields(parsers().pname, section).size(), 3u);
    EXPECT_EQ(fields(parsers().pnum, section).size(), 3u);
    // The parsed name must equal the name as the host records it.
    EXPECT_EQ(fields(parsers().pname, section)[0], host.albums("t")[0].name);

    const auto album = host.albums("t")[0];
    const std::string page = pageText(rawGet(host.port(), album.path).body);
    EXPECT_EQ(pageCountOf(page), 1);
    const std::string pictures = sectionOf(page);
    const auto sources = fields(parsers().psrc, pictures);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(fields(parsers().pname, pictures).size(), 2u);
    // The addresses still lead to the pictures.
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string path = sources[i].substr(sources[i].find('/', 7));
        EXPECT_EQ(rawGet(host.port(), path).status, 200) << path;
        EXPECT_EQ(path, album.pictures[i].thumbnailPath);
    }
}

// The Host header is the client's to write; the addresses on a page are the host's own.
TEST_F(DemoHost, PsrcNamesTheHostsOwnAddressWhateverTheHostHeaderSays) {
    // The same album path is asked of two hosts with a forged Host header. Each page's psrc must
    // start with that host's own address, or with its publicName.
    const std::string path = host->albums("demo")[1].path;
    HostOptions options;
    options.port = 0;
    options.publicName = "pictures.example:8080";
    AlbumHost named(options);
    ASSERT_TRUE(named.start()) << named.error();
    struct Case {
        AlbumHost* host;
        std::string expected;
    } cases[] = {
        {host, "http://" + host->hostAndPort() + "/"},
        {&named, "http://pictures.example:8080/"},
    };
    for (const Case& c : cases) {
        RawReply reply = rawGet(c.host->port(), path, {"Host: evil.example:666"});
        const auto sources = fields(parsers().psrc, sectionOf(pageText(reply.body)));
        ASSERT_FALSE(sources.empty()) << c.expected;
        EXPECT_EQ(sources[0].rfind(c.expected, 0), 0u) << sources[0];
    }
}

// Page 7 of album 2 lies past the last page yet answers 200, with one section holding no pictures.
TEST_F(DemoHost, PageBeyondTheLastHasAnEmptySection) {
    RawReply reply = rawGet(host->port(), "/demo/album/2/index/7");
    EXPECT_EQ(reply.status, 200);
    const std::string page = pageText(reply.body);
    ASSERT_EQ(fields(parsers().section, page).size(), 1u);
    EXPECT_TRUE(fields(parsers().psrc, sectionOf(page)).empty());
}

} // namespace
} // namespace albumhost::test
