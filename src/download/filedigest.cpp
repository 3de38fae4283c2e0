/*
 * Computes SHA-256 digests through an OpenSSL EVP context kept behind an opaque pointer. A Sha256
 * is fed with add() and read with finish(), which also restarts it for reuse. sha256OfFile streams
 * a whole file through one in 64 KiB reads, and hexOf renders a digest as text.
 */
#include "download/filedigest.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <openssl/evp.h>
#include <unistd.h>

namespace pv {

namespace {

EVP_MD_CTX* contextOf(void* p) {
    return static_cast<EVP_MD_CTX*>(p);
}

} // namespace

// A failed allocation or setup throws, so every constructed object holds a ready context.
Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(contextOf(context_), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(contextOf(context_));
}

void Sha256::add(const char* data, std::size_t size) {
    EVP_DigestUpdate(contextOf(context_), data, size);
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(contextOf(context_), digest.data(), &length);
    // Restarting here lets the same object hash the next picture.
    EVP_DigestInit_ex(contextOf(context_), EVP_sha256(), nullptr);
    return digest;
}

std::optional<Sha256Digest> sha256OfFile(const std::string& pathUtf8) {
    // With O_NOFOLLOW a symbolic link at the path fails to open and yields nothing.
    const int fd = ::open(pathUtf8.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    Sha256 hash;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        hash.add(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return hash.finish();
}

std::string hexOf(const Sha256Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        // Byte 0xA7 gives 'a' then '7': high nibble first.
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

} // namespace pv
