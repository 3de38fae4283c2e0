// An update of followed members with nothing new, against the time their first save took,
// over a modelled link (round trip 20 ms): M members (50 by default) of 5 albums of 100
// pictures, five listing pages an album. Each member is followed with picvora-get --follow
// (its first check saves every picture), then picvora-get --update --all is timed: every
// listing read again, no picture asked for.
//   bench_follow [members] [picture KB] [update runs]
#include "albumhost/albumhost.h"
#include "benchsupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::makeTemporaryFolder;
using bench::median;

namespace {

constexpr int albums = 5;
constexpr int perAlbum = 100;
constexpr int rttMs = 20;

double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// picvora-get with `arguments`, its output in `out`; its exit status.
int getter(const std::string& arguments, const fs::path& out) {
    const std::string command =
        std::string(PICVORA_GET) + " " + arguments + " >'" + out.string() + "' 2>&1";
    return std::system(command.c_str());
}

std::string lastLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    return last;
}

} // namespace

int main(int argc, char** argv) {
    const int members = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const std::size_t pictureBytes =
        static_cast<std::size_t>(argc > 2 ? std::max(1, std::atoi(argv[2])) : 10) * 1024;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    // Incompressible bytes, as a JPEG is, served from files.
    const fs::path root = makeTemporaryFolder("pvfollow-root");
    std::mt19937_64 random(7);
    for (int m = 1; m <= members; ++m)
        for (int a = 1; a <= albums; ++a) {
            char album[32];
            std::snprintf(album, sizeof album, "member%02d/album%d", m, a);
            bench::writeRandomPictures(root / album, perAlbum, pictureBytes, random);
        }
    albumhost::HostOptions options;
    options.port = 0;
    options.root = root.string();
    options.rttMs = rttMs;
    options.picturesPerPage = perAlbum / 5;
    options.recordRequests = false;
    albumhost::AlbumHost host(options);
    if (!host.start()) {
        std::fprintf(stderr, "album host: %s\n", host.error().c_str());
        return 1;
    }
    // No desktop: no notification is waited for.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);

    const fs::path work = makeTemporaryFolder("pvfollow-work");
    const std::string archive = "--archive '" + (work / "archive.sqlite3").string() + "' ";
    const fs::path out = work / "out.txt";
    bool allWhole = true;
    const auto t0 = Clock::now();
    for (int m = 1; m <= members; ++m) {
        char member[24];
        std::snprintf(member, sizeof member, "member%02d", m);
        if (getter(archive + "-q --album-host " + host.hostAndPort() + " -o '" +
                       (work / "saved").string() + "' --follow " + member,
                   out) != 0) {
            std::fprintf(stderr, "%s: %s\n", member, lastLine(out).c_str());
            allWhole = false;
        }
    }
    const double first = secondsSince(t0);
    const auto [files, bytes] = [&] {
        std::size_t n = 0;
        std::uintmax_t b = 0;
        for (const auto& e : fs::recursive_directory_iterator(work / "saved"))
            if (e.is_regular_file()) {
                ++n;
                b += e.file_size();
            }
        return std::pair{n, b};
    }();
    const std::size_t pictures = static_cast<std::size_t>(members) * albums * perAlbum;
    if (files != pictures || bytes != pictures * pictureBytes) {
        std::fprintf(stderr, "first save: %zu files, %ju bytes\n", files, bytes);
        allWhole = false;
    }

    std::vector<double> updates;
    const std::string expected =
        "检查了 " + std::to_string(members) + " 个关注的用户，0 个有新图片，共 0 张，0 个失败";
    for (int r = 0; r < runs; ++r) {
        const auto t1 = Clock::now();
        const int status = getter(archive + "-q --update --all", out);
        updates.push_back(secondsSince(t1));
        if (status != 0 || lastLine(out) != expected) {
            std::fprintf(stderr, "update: status %d, %s\n", status, lastLine(out).c_str());
            allWhole = false;
        }
    }
    host.stop();
    const double update = median(updates);
    std::printf("round trip %d ms: %d members x %d albums x %d pictures of %zu KB "
                "(5 listing pages an album)\n",
                rttMs, members, albums, perAlbum, pictureBytes / 1024);
    std::printf("  first save (--follow, each member)  %7.1f s\n", first);
    std::printf("  --update --all, nothing new         %7.2f s (median of %d)\n", update, runs);
    std::printf("  update / first save = %.3f\n", update / first);
    fs::remove_all(root);
    fs::remove_all(work);
    std::fflush(stdout);
    std::_Exit(allWhole ? 0 : 1);
}
