// File-system paths: the one place where a program text (GBK: a folder the user chose, a
// name a listing gave) becomes a path the system takes (UTF-8 here). Everything that reaches
// the file system goes through here once, as a std::filesystem::path.
#pragma once

#include "core/text.h"

#include <filesystem>

namespace pv {

std::filesystem::path diskPath(const Text& gbk);

} // namespace pv
