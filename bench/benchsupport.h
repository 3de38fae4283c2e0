// What the benchmarks share: the album host, scratch folders, counting what landed in one,
// medians.
#pragma once

#include "albumhost/albumhost.h"
#include "support/hostoptions.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The album host the tests start (a free port, only the members given), serving the tree
// under `root` when one is given, with `rttMs` of modelled round trip. Requests are not
// kept: a long run would pile them up.
inline albumhost::HostOptions hostOptions(int rttMs = 0, const std::filesystem::path& root = {}) {
    albumhost::HostOptions options = pv::test::ownMembersHost();
    options.root = root.string();
    options.rttMs = rttMs;
    options.recordRequests = false;
    return options;
}

// Starts `host`; false, with the reason on stderr, when it cannot.
inline bool startHost(albumhost::AlbumHost& host) {
    if (host.start())
        return true;
    std::fprintf(stderr, "album host: %s\n", host.error().c_str());
    return false;
}

// A new empty folder under the system's temporary folder; empty when none could be made.
inline std::filesystem::path makeTemporaryFolder(const char* prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

// The pictures (.jpg) in the folder, and their bytes in all.
inline std::pair<std::size_t, std::uintmax_t> folderContents(const std::filesystem::path& folder) {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".jpg") {
            ++files;
            bytes += e.file_size();
        }
    return {files, bytes};
}

// Pictures 0001.jpg .. {count}.jpg of `size` random bytes each in `folder` (made when
// missing). The first byte is 0, so the host's size reader finds no picture header and
// serves them as they are.
inline void writeRandomPictures(const std::filesystem::path& folder, int count, std::size_t size,
                                std::mt19937_64& random) {
    std::filesystem::create_directories(folder);
    for (int i = 1; i <= count; ++i) {
        std::string bytes(size, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(random());
        bytes[0] = '\0';
        char name[16];
        std::snprintf(name, sizeof name, "%04d.jpg", i);
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace bench
