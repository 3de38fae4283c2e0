// A download with the archive: pictures recorded as saved, and a later run that asks the
// host nothing about those whose files are as recorded, while a file gone or changed is
// fetched and compared as without it.
#include "albumhost/albumhost.h"
#include "download/downloadarchive.h"
#include "download/downloadrun.h"
#include "scratchfolder.h"
#include "support/hostoptions.h"
#include "support/testsupport.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pv {
namespace {

namespace fs = std::filesystem;

class ArchiveRunTest : public test::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        host = std::make_unique<albumhost::AlbumHost>(test::ownMembersHost());
        host->addAlbum("tester", {"album", albumhost::numberedPictures(4, 40, 30)});
        ASSERT_TRUE(host->start()) << host->error();
        const auto albums = host->albums("tester");
        for (const auto& p : albums.at(0).pictures) {
            addresses.push_back(host->url(p.picturePath));
            names.push_back(gbkToUtf8(p.fileName));
        }
        ArchiveOptions options;
        options.batchAge = std::chrono::hours(1); // written at the end of each run
        opening = DownloadArchive::open(scratch.text() + "/archive.sqlite3", options);
        ASSERT_TRUE(opening.archive) << gbkToUtf8(opening.problem);
    }
    void TearDown() override {
        opening.archive.reset();
        host.reset();
        StateFixture::TearDown();
    }

    // A run into `into` with identical pictures skipped; the pictures it asked the host for.
    DownloadCounts runInto(const test::ScratchFolder& into, bool skipIdentical = true) {
        host->clearRequests();
        DownloadRequest request{addresses, into.text(), skipIdentical};
        request.archive = opening.archive.get();
        DownloadRun run(std::move(request));
        const DownloadResult result = run.run();
        requested = 0;
        for (const auto& r : host->requests())
            requested += r.target.find("/pic/") != std::string::npos;
        return result.counts;
    }
    std::string pathOf(std::size_t k) const { return folder.text() + "/" + names.at(k); }

    std::unique_ptr<albumhost::AlbumHost> host;
    test::ScratchFolder scratch;
    test::ScratchFolder folder;
    std::vector<Text> addresses;
    std::vector<std::string> names;
    ArchiveOpening opening;
    int requested = 0;
};

TEST_F(ArchiveRunTest, UnchangedFilesCostNoRequest) {
    DownloadCounts c = runInto(folder);
    EXPECT_EQ(c.saved, 4);
    EXPECT_EQ(requested, 4);
    // Every row names its file as it is, with the digest of its bytes.
    for (std::size_t k = 0; k < addresses.size(); ++k) {
        const auto row = opening.archive->lookup(archiveKeyOf(addresses[k], folder.text()));
        ASSERT_TRUE(row) << k;
        EXPECT_EQ(row->fileNameUtf8, names[k]);
        EXPECT_EQ(row->sha256, *sha256OfFile(pathOf(k)));
        const FileState file = fileStateAt(pathOf(k));
        EXPECT_EQ(row->size, file.size);
        EXPECT_EQ(row->mtimeNs, file.mtimeNs);
    }

    c = runInto(folder);
    EXPECT_EQ(c.alreadyThere, 4);
    EXPECT_EQ(requested, 0);

    // Gone, other bytes of the same size, only a new time: each fetched and compared.
    fs::remove(pathOf(0));
    const auto size1 = fs::file_size(pathOf(1));
    std::ofstream(pathOf(1), std::ios::binary | std::ios::trunc) << std::string(size1, 'x');
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, pathOf(2).c_str(), times, 0), 0);
    c = runInto(folder);
    EXPECT_EQ(requested, 3);
    EXPECT_EQ(c.saved, 2);        // the one gone, and the changed one beside its name
    EXPECT_EQ(c.alreadyThere, 2); // the one touched (same bytes), the one untouched
    EXPECT_TRUE(fs::exists(pathOf(0)));
    // The rows now name what is there: the next run asks nothing.
    c = runInto(folder);
    EXPECT_EQ(requested, 0);
    EXPECT_EQ(c.alreadyThere, 4);
}

TEST_F(ArchiveRunTest, RowsOfAnotherFolderOrWithoutSkippingDoNotCount) {
    runInto(folder);
    test::ScratchFolder other;
    const DownloadCounts elsewhere = runInto(other);
    EXPECT_EQ(requested, 4);
    EXPECT_EQ(elsewhere.saved, 4);
    // A download that saves every picture anyway asks for all of them.
    const DownloadCounts anyway = runInto(folder, false);
    EXPECT_EQ(requested, 4);
    EXPECT_EQ(anyway.saved, 4);
}

TEST_F(ArchiveRunTest, ATryCutShortLeavesNothingInTheDigest) {
    albumhost::FaultRule cut{"/tester/album/1/pic/*", albumhost::Fault::cutOff};
    cut.times = 2; // two pictures' first tries end half way; their second tries are whole
    host->addFault(cut);
    const DownloadCounts c = runInto(folder);
    ASSERT_EQ(c.saved, 4);
    EXPECT_EQ(requested, 6);
    for (std::size_t k = 0; k < addresses.size(); ++k)
        EXPECT_EQ(opening.archive->lookup(archiveKeyOf(addresses[k], folder.text()))->sha256,
                  *sha256OfFile(pathOf(k)))
            << k;
}

} // namespace
} // namespace pv
