// Every input the fuzzers ever broke the program with, and the seeds they start from,
// replayed through the same checks.
#include "fuzz/fuzzchecks.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace pv {
namespace {

// Every file in the regressions and corpus folders for `target` under PICVORA_FUZZ_INPUTS is fed
// to `check`. A missing folder makes directory_iterator throw, which fails the test.
void replay(const char* target, void (*check)(const std::uint8_t*, std::size_t)) {
    int replayed = 0;
    for (const char* kind : {"regressions", "corpus"}) {
        const std::filesystem::path folder =
            std::filesystem::path(PICVORA_FUZZ_INPUTS) / kind / target;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // Subfolders and the .keep file are skipped, so they do not count as inputs.
            if (!entry.is_regular_file() || entry.path().filename() == ".keep")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            // The whole file is read in binary mode, so NUL and newline bytes arrive unchanged.
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            SCOPED_TRACE(entry.path().string());
            check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    // At least one input must have run, so a misnamed or empty folder cannot pass silently.
    EXPECT_GT(replayed, 0) << target;
    ::testing::Test::RecordProperty("replayed", replayed);
}

// Each test's target name is also the name of its input folders.
TEST(FuzzRegressions, UrlParts) {
    replay("urlparts", fuzz::checkUrlParts);
}
TEST(FuzzRegressions, PageCount) {
    replay("pagecount", fuzz::checkPageCount);
}
TEST(FuzzRegressions, Records) {
    replay("records", fuzz::checkRecords);
}
TEST(FuzzRegressions, FreeName) {
    replay("freename", fuzz::checkFreeName);
}
TEST(FuzzRegressions, AlbumLocation) {
    replay("albumlocation", fuzz::checkAlbumLocation);
}
TEST(FuzzRegressions, FolderNames) {
    replay("foldernames", fuzz::checkFolderNames);
}
TEST(FuzzRegressions, CommandLine) {
    replay("commandline", fuzz::checkCommandLine);
}
TEST(FuzzRegressions, GetOptions) {
    replay("getoptions", fuzz::checkGetOptions);
}

} // namespace
} // namespace pv
