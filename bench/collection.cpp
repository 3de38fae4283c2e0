// A member's whole collection over a modelled link (round trip 20 ms): 10 albums of 100
// pictures of 50 KB, five listing pages each, saved by CollectionRun (each album's listing,
// then its download crew) beside curl --parallel --parallel-max 10 over the same 1,000
// picture addresses, which needs no listing at all; then the collection saved a second time
// into the same folder, where every picture is already there, as a ratio to the first.
//   bench_collection [runs]      (curl on the PATH)
#include "albumhost/albumhost.h"
#include "benchsupport.h"
#include "catalogue/albumlisting.h"
#include "catalogue/listingfetch.h"
#include "catalogue/photolisting.h"
#include "collection/collectionrun.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "web/webinit.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace pv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::hostOptions;
using bench::makeTemporaryFolder;
using bench::median;
using bench::startHost;

namespace {

constexpr int albums = 10;
constexpr int perAlbum = 100;
constexpr int pictures = albums * perAlbum;
constexpr std::size_t pictureBytes = 50 * 1024;
constexpr int rttMs = 20;

double millisecondsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The .jpg files in the folder and every folder below it, and their bytes in all.
std::pair<std::size_t, std::uintmax_t> treeContents(const fs::path& folder) {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".jpg") {
            ++files;
            bytes += e.file_size();
        }
    return {files, bytes};
}

std::string joined(const std::vector<double>& v) {
    std::string out;
    for (double x : v)
        out += (out.empty() ? "" : " ") + std::to_string(static_cast<int>(x + 0.5));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    // A missing argument gives 3 runs; a non-number or a value below 1 makes atoi return 0 or
    // less, which std::max raises to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // command -v exits non-zero when curl is absent, so the benchmark stops with status 1 before
    // it writes a single picture or starts the host.
    if (std::system("command -v curl >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "curl not found\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    initialiseWeb();
    createApplicationState();
    compilePatternsAndCreateLock();

    // Incompressible bytes, as a JPEG is, served from files.
    const fs::path root = makeTemporaryFolder("pvcol-root");
    // The fixed seed 7 writes the same bytes on every run, so runs of the benchmark serve
    // identical pictures.
    std::mt19937_64 random(7);
    for (int a = 1; a <= albums; ++a) {
        char album[16];
        // Gives album01 to album10, always two digits, under root/bench, which is why the member
        // name used below is "bench".
        std::snprintf(album, sizeof album, "album%02d", a);
        bench::writeRandomPictures(root / "bench" / album, perAlbum, pictureBytes, random);
    }

    albumhost::HostOptions options = hostOptions(rttMs, root);
    // 100 / 5 = 20 pictures a page, so each album's listing takes the five pages the header
    // describes.
    options.picturesPerPage = perAlbum / 5;
    albumhost::AlbumHost host(options);
    if (!startHost(host))
        return 1;
    // The settings are copied, pointed at the host's port (chosen at start) and set back, so the
    // index, listings and CollectionRun below all reach this host.
    Settings pointed = settings();
    pointed.albumHost = host.hostAndPort();
    setSettings(pointed);

    // The member's albums, as the window's listing would have found them, and every
    // picture address for curl.
    const auto index = readAlbumIndex(albumIndexAddress("bench"));
    // With no index at all the message prints 0 albums; any count other than 10 ends the benchmark
    // before timing.
    if (!index || index->size() != albums) {
        std::fprintf(stderr, "listed %zu albums\n", index ? index->size() : 0);
        return 1;
    }
    // The request is built once; only its folder changes from run to run.
    CollectionRequest request = collectionRequest("bench", *index, {});
    std::vector<Text> addresses;
    // The listings are read here, outside any timing, only to give curl the same 1,000 addresses
    // the collection will fetch.
    for (const ListedAlbum& album : *index)
        for (Text& url : listedPictureAddresses(readPagedListing(album.address).text))
            addresses.push_back(std::move(url));
    if (addresses.size() != pictures) {
        std::fprintf(stderr, "listed %zu pictures\n", addresses.size());
        return 1;
    }

    bool allWhole = true;
    std::vector<double> firsts, seconds, curls;
    for (int r = 0; r < runs; ++r) {
        const fs::path into = makeTemporaryFolder("pvcol-picvora");
        request.folder = into.string();
        for (int pass = 1; pass <= 2; ++pass) {
            // A fresh CollectionRun each pass; the second pass writes into the folder the first
            // filled, so it should save 0 and find all 1,000 already there.
            CollectionRun run(request);
            const auto t0 = Clock::now();
            const CollectionResult result = run.run();
            (pass == 1 ? firsts : seconds).push_back(millisecondsSince(t0));
            const int expectedSaved = pass == 1 ? pictures : 0;
            const auto [files, bytes] = treeContents(into);
            // Both passes must leave the full tree: 1,000 files of 51,200 bytes, 51,200,000 bytes
            // in all, and saved plus alreadyThere must account for each picture.
            if (files != pictures || bytes != pictures * pictureBytes ||
                result.totals.saved != expectedSaved ||
                result.totals.saved + result.totals.alreadyThere != pictures) {
                std::fprintf(stderr, "pass %d: %zu files, %ju bytes, saved %d, there %d\n", pass,
                             files, bytes, result.totals.saved, result.totals.alreadyThere);
                allWhole = false;
            }
        }
        fs::remove_all(into);

        const fs::path byCurl = makeTemporaryFolder("pvcol-curl");
        {
            // The config is closed at the end of this block, before curl reads it. Each picture
            // gets a url and an output line, named 0001.jpg to 1000.jpg in one flat folder.
            std::ofstream config(root / "curl.txt");
            int i = 0;
            for (const Text& url : addresses) {
                char name[16];
                std::snprintf(name, sizeof name, "%04d.jpg", ++i);
                config << "url = \"" << url << "\"\noutput = \"" << (byCurl / name).string()
                       << "\"\n";
            }
        }
        const auto t0 = Clock::now();
        // -s silences progress, and --fail turns an HTTP error into a non-zero status. The timing
        // includes starting the curl process.
        const int status = std::system(("curl -s --fail --parallel --parallel-max 10 -K '" +
                                        (root / "curl.txt").string() + "' >/dev/null 2>&1")
                                           .c_str());
        curls.push_back(millisecondsSince(t0));
        const auto [files, bytes] = treeContents(byCurl);
        if (status != 0 || files != pictures || bytes != pictures * pictureBytes) {
            std::fprintf(stderr, "curl: status %d, %zu files, %ju bytes\n", status, files, bytes);
            allWhole = false;
        }
        fs::remove_all(byCurl);
    }
    host.stop();

    // Each series has its own median, so first / curl may compare figures from different runs.
    const double first = median(firsts), second = median(seconds), curl = median(curls);
    std::printf("round trip %d ms: %d albums x %d pictures of %zu KB (%d listing pages each), "
                "median of %d runs\n",
                rttMs, albums, perAlbum, pictureBytes / 1024, 5, runs);
    std::printf("  picvora collection, first run   %6.0f ms (runs %s)\n", first,
                joined(firsts).c_str());
    std::printf("  curl --parallel-max 10          %6.0f ms (runs %s)\n", curl,
                joined(curls).c_str());
    std::printf("  picvora collection, second run  %6.0f ms (runs %s)\n", second,
                joined(seconds).c_str());
    std::printf("  first / curl = %.2f, second / first = %.2f\n", first / curl, second / first);
    fs::remove_all(root);
    std::fflush(stdout);
    // _Exit skips destructors and does not flush stdio, hence the fflush first. The times are
    // printed even when a check failed; only the status tells.
    std::_Exit(allWhole ? 0 : 1);
}
