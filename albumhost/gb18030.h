// The host's own GBK: names and page texts are kept in GB18030 (GBK's superset), so the host
// and the program it serves never share one encoder, and a fault in either shows up in
// every test between them.
#pragma once

#include <string>
#include <string_view>

namespace albumhost {

// UTF-8 to GB18030; a byte that is not UTF-8 becomes the replacement character's code.
std::string utf8ToGbk(std::string_view utf8);
// A text that reads as UTF-8 converted; anything else is taken to be GBK already.
std::string asGbk(std::string_view text);

} // namespace albumhost
