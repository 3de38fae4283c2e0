// Following members from the window: "关注该用户" follows the member whose albums are
// listed into a folder the user picks, and checks it at once; "关注的用户…" opens the
// dialog of the followed members, whose "立即更新" runs an update as picvora-get --update
// does, with its progress on 标签3 and the bar, and Esc to stop it.
#pragma once

#include "follow/followlist.h"

#include <vector>

namespace pv {

class FollowingDialog;

// Window thread: follows the listed member (the folder picker asked), then checks it.
void followListedMember();
// Window thread: the dialog of the followed members, made at the first call, shown.
void showFollowing();
// The dialog, once shown; null before.
FollowingDialog* followingDialog();
// Window thread: checks `members` one after another into their folders; the closing message
// tells what was saved. Not while another command runs or another update holds the lock.
void updateFollowedMembers(const std::vector<FollowedMember>& members);

// The two items offered as they stand: "关注该用户" once albums are listed and no command
// runs; "关注的用户…" always.
void updateFollowMenuItems();

} // namespace pv
