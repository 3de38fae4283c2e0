/*
 * Converts a GBK text to UTF-8 and wraps it as a filesystem path.
 */
#include "core/diskpath.h"

namespace pv {

std::filesystem::path diskPath(const Text& gbk) {
    return std::filesystem::path(gbkToUtf8(gbk));
}

} // namespace pv
