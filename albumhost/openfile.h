// A picture file held open while it is sent: its bytes are read a piece at a time, so the
// memory an answer takes does not grow with the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace albumhost {

class OpenFile {
public:
    // Nothing when the file cannot be opened for reading.
    static std::shared_ptr<const OpenFile> open(const std::filesystem::path& path);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::uint64_t size() const { return size_; }
    // Up to count bytes from offset into out; fewer at the end, -1 on a read error. Safe to
    // call from several threads at once.
    long long read(std::uint64_t offset, char* out, std::size_t count) const;
    // Every byte; for tests, which compare what was sent.
    std::string readAll() const;

private:
    OpenFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    std::uint64_t size_;
};

} // namespace albumhost
