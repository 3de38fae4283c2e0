/*
 * Formats client bytes for the stderr log and writes each log line with a single stdio call, so
 * lines from several threads do not interleave.
 */
#include "logline.h"

#include <cstdio>

namespace albumhost {

std::string printable(std::string_view bytes) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Doubling the backslash keeps a sent "\x1b" text apart from the escape of byte 0x1B,
        // which prints as "\x1b".
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void logLine(const std::string& line) {
    const std::string whole = line + "\n";
    // One call: stdio locks the stream for it.
    std::fwrite(whole.data(), 1, whole.size(), stderr);
}

} // namespace albumhost
