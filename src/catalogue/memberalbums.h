// A member's albums as a program without a window reads them: the album index listed by
// the same steps as 按钮1, the records returned instead of filling a drop-down.
#pragma once

#include "core/text.h"

#include <cstdint>
#include <vector>

namespace pv {

struct MemberAlbum {
    int number = 0;     // 1-based, in the index's order
    Text name;          // pname, GBK
    Text declaredCount; // pnum as the index writes it, GBK
    Text address;       // the album's address (album host + purl), GBK
    std::int32_t declared() const { return integerValue(declaredCount); }
};

struct MemberAlbums {
    // False when the index's first page got no HTTP answer at all (nothing listening, no
    // such name, no answer in time); an answer of any status is an answer.
    bool answered = true;
    std::vector<MemberAlbum> albums;
};

// The one thread of a program without a window, the application state made. Reads the
// member's (GBK) album index into the state's album lists and returns them.
MemberAlbums readMemberAlbums(const Text& member);

} // namespace pv
