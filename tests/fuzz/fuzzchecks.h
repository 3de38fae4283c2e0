// The properties the fuzz targets check, shared with the replay of saved inputs in the
// regular test run. Each aborts on a broken property.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv::fuzz {

// Aborts, naming the property, when `ok` is false.
void require(bool ok, const char* what);

void checkUrlParts(const std::uint8_t* data, std::size_t size);
void checkPageCount(const std::uint8_t* data, std::size_t size);
void checkRecords(const std::uint8_t* data, std::size_t size);
void checkFreeName(const std::uint8_t* data, std::size_t size);
// A pasted address, an album host on a command line, the address texts they are read from.
void checkAlbumLocation(const std::uint8_t* data, std::size_t size);
// Album names from a hostile listing, one a line: the folders they are saved into.
void checkFolderNames(const std::uint8_t* data, std::size_t size);

// In fuzzcommandlines.cpp, with the window's library and picvora-get's option reader: the
// arguments of a command line, separated by NUL bytes.
void checkCommandLine(const std::uint8_t* data, std::size_t size);
void checkGetOptions(const std::uint8_t* data, std::size_t size);

} // namespace pv::fuzz
