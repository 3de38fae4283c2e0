/*
 * Wraps a read-only descriptor of a regular file together with the size it had when opened; shared
 * owners read from it at any offset, and the descriptor is closed when the last owner lets go.
 */
#include "openfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace albumhost {

std::shared_ptr<const OpenFile> OpenFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<const OpenFile>(
        new OpenFile(fd, static_cast<std::uint64_t>(st.st_size)));
}

OpenFile::~OpenFile() {
    ::close(fd_);
}

long long OpenFile::read(std::uint64_t offset, char* out, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
        // pread takes its own offset, so concurrent reads never share a file position.
        const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

std::string OpenFile::readAll() const {
    std::string bytes(static_cast<std::size_t>(size_), '\0');
    const long long n = read(0, bytes.data(), bytes.size());
    // The buffer was sized at open; a file shortened since keeps only what was read, and a read
    // error leaves an empty string.
    bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return bytes;
}

} // namespace albumhost
