// The folders a member's collection is saved into: <folder>/<member>/<album>/, each name
// made safe as one folder entry, and albums of one name told apart by a counter.
#pragma once

#include "core/text.h"

#include <cstddef>
#include <string>
#include <vector>

namespace pv {

// A name (GBK) made safe as one folder entry, in UTF-8: "/" and the bytes 0x01-0x1F and
// 0x7F become "_"; an empty name, "." and ".." become "_"; cut to at most maxBytes bytes at
// a character's boundary.
std::string safeFolderName(const Text& name, std::size_t maxBytes = 255);

// The folder names (UTF-8) of albums with these names, in order: each made safe, and a
// name an earlier album already has gets the counter form "name(1)", "name(2)", ... (the
// whole still at most 255 bytes).
std::vector<std::string> albumFolderNames(const std::vector<Text>& names);

} // namespace pv
