// The list-albums command: from a member's name, or an address of the album host, to the
// albums in the drop-down list.
#pragma once

#include "core/text.h"

namespace pv {

class CommandGuard;

// 按钮1 and Enter in 编辑框1: lists the member's albums into 组合框1. Does nothing while
// another listing or a download runs. An address typed into the box makes its host the
// album host from then on; an album's address chooses that album.
void listAlbums();

// What the user is told when nothing at `address`'s host answered a listing's first page.
Text unreachableMessage(const Text& hostAndPort);

// The first page of the listing at `address` read and its pages counted; the listing's
// base address is `address` from now on. False when nothing answered.
bool openListing(const Text& address);
// The end of a listing whose first page nothing answered: the guard's end states, then the
// user told that `address`'s host did not answer.
void endUnreachable(CommandGuard& guard, const Text& address);

// The member (GBK) whose albums 组合框1 lists: the trimmed name the last listing read, or
// the member of the address typed; empty before any.
Text listedMember();

} // namespace pv
