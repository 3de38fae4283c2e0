// HTML character references in the names a listing gives (an album named "Big &amp; Co"),
// decoded where a person reads the name: folder names and what picvora-get prints. The
// window's drop-down list shows the names as listed.
#pragma once

#include "core/text.h"

#include <string_view>

namespace pv {

// `text` (GBK) with "&amp;" "&lt;" "&gt;" "&quot;" and the decimal and hexadecimal numeric
// references ("&#39;", "&#x4E2D;") replaced by their characters, encoded as GBK. A reference
// that is unknown, broken (no ";", no digits), names no character (0, surrogates, above
// U+10FFFF) or a character GBK cannot hold stays as written. Double-byte characters are
// passed over whole; the result is never longer than `text`.
Text decodeHtmlReferences(std::string_view text);

} // namespace pv
