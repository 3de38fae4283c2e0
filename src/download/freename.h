// Names of saved pictures: the file name an address gives, the candidates tried when it is
// taken, and the atomic reservation of the first free one in a folder.
#pragma once

#include "core/text.h"

#include <filesystem>
#include <functional>
#include <string>

namespace pv {

// The text after the last "/" of the address (the whole address without one, empty when
// it ends in "/"), unchanged: no decoding, no query removed.
Text fileNameOf(const Text& address);

// Candidate k for a file name: the name itself for k = 0; otherwise its first "." becomes
// "(k)." or, without a dot, "(k)" is appended. Always made from the name itself.
Text candidateName(const Text& fileName, std::int64_t k);

// The folder with "/" appended unless it already ends in one.
Text completedFolder(const Text& folder);

// Whether a UTF-8 name can stand as one entry of a folder here: not empty, not "." or
// "..", no "/" or zero byte, not longer than the file system allows.
bool isUsableFileName(const std::string& utf8Name);

// The file name with every control byte (0x01-0x1F, 0x7F) replaced by "_": such bytes in a
// folder entry break shells, file managers and scripts. They never occur inside a GBK
// character, so the rest of the name is untouched.
Text withoutControlBytes(Text fileName);

// The most candidates offered for one name; past them the name counts as refused, so that
// no folder, however full, keeps a worker searching for ever.
inline constexpr std::int64_t maxNameCandidates = 100000;

// What became of a candidate path offered to a claim.
enum class Claim { claimed, taken, refused };

// Offers the candidates of `fileName` (GBK, control bytes replaced first) in `folder` to
// `claim` in order, as paths the file system takes, until one is claimed. The claimed path,
// or empty when the name is unusable, the claim refused or maxNameCandidates taken.
std::string claimFreeName(const std::filesystem::path& folder, const Text& fileName,
                          const std::function<Claim(const std::string& path)>& claim);

// Creates an empty file at the first free candidate of `fileName` (GBK) in `folder`. Any
// entry at a path makes it taken, and creation with O_EXCL is the test, so two threads can
// never reserve one name. The reserved path, or empty when the name is unusable or the
// folder refuses a new file.
std::string reserveFreeName(const std::filesystem::path& folder, const Text& fileName);

} // namespace pv
