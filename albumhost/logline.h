// The host's log on stderr. What a client sent is written with every byte that is not
// printable ASCII escaped, so a request cannot drive the terminal the log is read on.
#pragma once

#include <string>
#include <string_view>

namespace albumhost {

// Printable ASCII as it is, "\" as "\\", every other byte as "\xHH".
std::string printable(std::string_view bytes);
// One line, written whole even when several threads log at once.
void logLine(const std::string& line);

} // namespace albumhost
