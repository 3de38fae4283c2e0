// The list-albums command: from a member's name to the albums in the drop-down list.
#pragma once

#include "core/text.h"

namespace pv {

// 按钮1 and Enter in 编辑框1: lists the member's albums into 组合框1. Does nothing while
// another listing or a download runs.
void listAlbums();

// The member (GBK) whose albums 组合框1 lists: the trimmed name the last listing read; empty
// before any.
Text listedMember();

} // namespace pv
