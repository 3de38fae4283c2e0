// The download archive at the size of a large collection: 1,000,000 rows (10,000 albums of
// 100 pictures, one site), in a temporary folder.
//  1. recording 100,000 pictures, one transaction per album, as a run records them: the
//     time in all (goal: at most 1 s), into a new archive and into one of 900,000 rows;
//  2. the file's bytes per row once 1,000,000 rows are written (goal: at most 250);
//  3. lookups of random pictures (a tenth never recorded) in a freshly opened archive, each
//     timed on its own: the median (goal: at most 10 µs), set beside the lstat of the file
//     that the skip rule makes after every lookup, and beside what peers use instead, a text
//     file of ids read into a hash set (the set's load time against the archive's open).
//   bench_archive [rows]
#include "benchsupport.h"
#include "download/downloadarchive.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unordered_set>
#include <vector>

using namespace pv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int perAlbum = 100;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process's processor time in seconds: on a shared machine the wall clock counts the
// others' work too.
double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string folderOf(int album) {
    return "/home/someone/Pictures/member" + std::to_string(album / 20) + "/album" +
           std::to_string(album % 20) + "/";
}

Text pathOf(int album, int picture) {
    return "/photos/member" + std::to_string(album / 20) + "/album" + std::to_string(album % 20) +
           "/IMG_" + std::to_string(10000 + picture) + ".jpg";
}

ArchiveRow rowOf(int album, int picture, std::mt19937_64& random) {
    ArchiveRow row;
    row.fileNameUtf8 = "IMG_" + std::to_string(10000 + picture) + ".jpg";
    row.size = 40000 + static_cast<std::int64_t>(random() % 20000);
    row.mtimeNs = 1700000000000000000 + static_cast<std::int64_t>(random() % 1000000000000);
    for (unsigned char& b : row.sha256)
        b = static_cast<unsigned char>(random());
    row.recordedAt = 1700000000 + album;
    return row;
}

// Records albums [from, to) a transaction each.
void recordAlbums(DownloadArchive& archive, int from, int to, std::mt19937_64& random) {
    const ArchiveSite site{"http", "photos.example", 80};
    for (int album = from; album < to; ++album) {
        for (int p = 0; p < perAlbum; ++p)
            archive.record({site, pathOf(album, p), folderOf(album)}, rowOf(album, p, random));
        archive.flush();
    }
}

std::uintmax_t sizeOf(const fs::path& p) {
    std::error_code e;
    const auto n = fs::file_size(p, e);
    return e ? 0 : n;
}

} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int albums = rows / perAlbum;
    const fs::path folder = bench::makeTemporaryFolder("pvarchive");
    if (folder.empty() || albums < 1000) {
        std::fprintf(stderr, "bench_archive: no temporary folder, or fewer than 100000 rows\n");
        return 1;
    }
    const std::string file = (folder / "archive.sqlite3").string();
    std::mt19937_64 random(26);

    // 1. Recording 100,000 pictures into a new archive.
    double recordSeconds = 0;
    double recordLargeSeconds = 0;
    double recordCpu = 0;
    double recordLargeCpu = 0;
    {
        ArchiveOpening opening = DownloadArchive::open(file);
        if (!opening.archive) {
            std::fprintf(stderr, "%s\n", gbkToUtf8(opening.problem).c_str());
            return 1;
        }
        const Clock::time_point start = Clock::now();
        const double cpuStart = cpuSeconds();
        recordAlbums(*opening.archive, 0, 1000, random);
        recordSeconds = secondsSince(start);
        recordCpu = cpuSeconds() - cpuStart;

        // 2. The rest, then the file once its log is folded in (at the last close); the last
        // 100,000 again timed, recorded into a large archive.
        const Clock::time_point rest = Clock::now();
        recordAlbums(*opening.archive, 1000, albums - 1000, random);
        std::printf("filled to %d rows in %.1f s more\n", (albums - 1000) * perAlbum,
                    secondsSince(rest));
        const Clock::time_point last = Clock::now();
        const double cpuLast = cpuSeconds();
        recordAlbums(*opening.archive, albums - 1000, albums, random);
        recordLargeSeconds = secondsSince(last);
        recordLargeCpu = cpuSeconds() - cpuLast;
    }
    const std::uintmax_t bytes = sizeOf(file) + sizeOf(file + "-wal");
    const double perRow = static_cast<double>(bytes) / (albums * perAlbum);

    // 3. Lookups in a fresh opening: the program's first run of the day.
    const Clock::time_point openStart = Clock::now();
    ArchiveOpening opening = DownloadArchive::open(file);
    const double openSeconds = secondsSince(openStart);
    if (!opening.archive)
        return 1;
    DownloadArchive& archive = *opening.archive;
    const ArchiveSite site{"http", "photos.example", 80};
    constexpr int lookups = 200000;
    std::vector<double> times;
    times.reserve(lookups);
    int found = 0;
    for (int i = 0; i < lookups; ++i) {
        const int album = static_cast<int>(random() % static_cast<unsigned>(albums));
        // A tenth never recorded: pictures new to an album.
        const int picture = static_cast<int>(random() % (perAlbum + perAlbum / 10));
        const ArchiveKey key{site, pathOf(album, picture), folderOf(album)};
        const Clock::time_point t = Clock::now();
        const auto row = archive.lookup(key);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
        found += row ? 1 : 0;
    }
    const double lookupMedian = bench::median(times);
    std::sort(times.begin(), times.end());
    const double lookupP99 = times[times.size() * 99 / 100];

    // The lstat the skip rule makes after a lookup, of a file in the same folder.
    const std::string picture = (folder / "IMG_10000.jpg").string();
    std::ofstream(picture) << "x";
    std::vector<double> statTimes;
    for (int i = 0; i < 20000; ++i) {
        struct stat entry;
        const Clock::time_point t = Clock::now();
        ::lstat(picture.c_str(), &entry);
        statTimes.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    const double statMedian = bench::median(statTimes);

    // A text file of ids, one line a picture, read into a hash set as peers do.
    const std::string idsFile = (folder / "ids.txt").string();
    {
        std::ofstream ids(idsFile);
        for (int album = 0; album < albums; ++album)
            for (int p = 0; p < perAlbum; ++p)
                ids << "photos.example " << pathOf(album, p) << "\n";
    }
    const Clock::time_point loadStart = Clock::now();
    std::unordered_set<std::string> idSet;
    {
        std::ifstream ids(idsFile);
        std::string line;
        while (std::getline(ids, line))
            idSet.insert(line);
    }
    const double loadSeconds = secondsSince(loadStart);
    const double idsPerRow = static_cast<double>(sizeOf(idsFile)) / (albums * perAlbum);

    std::printf("rows                      %d (%d albums of %d)\n", albums * perAlbum, albums,
                perAlbum);
    std::printf("record 100,000 pictures   %.3f s (processor %.3f s)   goal <= 1 s   %s\n",
                recordSeconds, recordCpu, recordSeconds <= 1.0 ? "met" : "MISSED");
    std::printf("  into %d rows already    %.3f s (processor %.3f s)   goal <= 1 s   %s\n",
                (albums - 1000) * perAlbum, recordLargeSeconds, recordLargeCpu,
                recordLargeSeconds <= 1.0 ? "met" : "MISSED");
    std::printf("bytes a row on disk       %.1f            goal <= 250      %s\n", perRow,
                perRow <= 250 ? "met" : "MISSED");
    std::printf("lookup median             %.2f µs        goal <= 10 µs    %s  (p99 %.2f µs, "
                "%d of %d found)\n",
                lookupMedian, lookupMedian <= 10 ? "met" : "MISSED", lookupP99, found, lookups);
    std::printf("lookup ÷ lstat of the file  %.2f  (lstat median %.2f µs)\n",
                lookupMedian / statMedian, statMedian);
    std::printf("open ÷ loading a text file of ids  %.4f  (open %.2f ms, load %.0f ms; the text "
                "file takes %.1f bytes a row)\n",
                openSeconds / loadSeconds, openSeconds * 1000, loadSeconds * 1000, idsPerRow);

    std::error_code ignored;
    opening.archive.reset();
    fs::remove_all(folder, ignored);
    return 0;
}
