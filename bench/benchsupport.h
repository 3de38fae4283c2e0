// What the benchmarks share: scratch folders, counting what landed in one, medians.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bench {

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

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace bench
