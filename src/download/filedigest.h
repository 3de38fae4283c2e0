// SHA-256 of a picture's bytes: fed as they arrive while a picture is written, or read back
// from a file on disk to tell whether it still holds what was saved.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace pv {

using Sha256Digest = std::array<unsigned char, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const char* data, std::size_t size);
    // The digest of everything added; the hash then starts again from nothing.
    Sha256Digest finish();

private:
    void* context_; // EVP_MD_CTX, kept out of the header
};

// The digest of the whole file at `pathUtf8`; nothing when it cannot be opened or read.
std::optional<Sha256Digest> sha256OfFile(const std::string& pathUtf8);

// Lower-case hexadecimal, 64 characters.
std::string hexOf(const Sha256Digest& digest);

} // namespace pv
