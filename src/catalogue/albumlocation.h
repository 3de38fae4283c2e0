// What the user points Picvora at: a member's name typed into 编辑框1, or an address copied
// from a browser (a member's page, an album, one of their pages), and the album host a run
// is given on its command line. Plain text reading, no window and no network.
#pragma once

#include "core/text.h"

#include <optional>

namespace pv {

// An album host: the scheme addresses begin with and the host they are built on.
struct AlbumHostAddress {
    Text scheme; // "http" or "https"
    Text host;   // host[:port], in lower case
    bool operator==(const AlbumHostAddress&) const = default;
};

enum class LocationKind {
    memberName, // not an address: the whole (trimmed) text is the member's name
    address,    // an address naming a member
    noMember,   // an address without a member ("http://h/")
    badHost     // an address whose host or port nothing can be reached at
};

struct AlbumLocation {
    LocationKind kind = LocationKind::memberName;
    AlbumHostAddress site; // address, noMember: where it points
    Text hostText;         // address, noMember, badHost: the host[:port] as given
    Text member;           // memberName, address: GBK
    // address of an album or one of its pages: its path without "/index/N", decoded as
    // decodeAddressText does; empty when the address names no album.
    Text albumPath;
};

// `text` without the spaces around it (trimSpaces). A text that begins with "http://" or "https://"
// (ASCII letters in any case) is an address: its host and port are taken, the first path segment is
// the member, a query and a fragment are ignored. Anything else is a member's name.
AlbumLocation readAlbumLocation(const Text& text);

// An album host as the command line gives it: "host[:port]" or "http(s)://host[:port]",
// a final "/" allowed. Nothing, and the problem in `problem` (one line, for a terminal),
// when it is not one.
std::optional<AlbumHostAddress> readAlbumHost(const Text& text, Text& problem);

// Percent-escapes decoded, the bytes then taken as UTF-8 when they are valid UTF-8 and the
// text held no raw byte beyond ASCII (what a browser copies), as GBK otherwise; the result
// is GBK. The escapes of "/", "?", "#" and "%" stay as they are, so that the text still
// means the same path once it is put back into an address.
Text decodeAddressText(const Text& text);

// A path as addresses are compared: its segments decoded as above, empty segments dropped,
// each after a "/" ("/demo//album/1/" reads "/demo/album/1"); a query or fragment dropped.
Text comparablePath(std::string_view path);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool isValidUtf8(std::string_view bytes);

} // namespace pv
