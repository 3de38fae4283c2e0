// The followed members as picvora-get --following prints them: one tab-separated line a
// member for people and scripts, or a JSON array.
#pragma once

#include "core/text.h"
#include "follow/followlist.h"

#include <QByteArray>
#include <optional>
#include <vector>

namespace pv {

// "关注中", "已暂停", "已不存在".
Text followStateText(FollowState state);

// "http://127.0.0.1:8642"; the port left out when it is the scheme's own (80, 443).
Text followSiteText(const FollowSite& site);

// A time in the local time zone, "2026-12-13 09:30"; "-" for none.
Text followTimeText(const std::optional<FollowTime>& time);

// member, site, folder, last check, pictures the last check saved, next check ("-" when
// the member is paused or gone: it has none), state; separated by tabs, GBK.
Text followingLine(const FollowedMember& m);

// A JSON array of objects {"member", "site", "folder", "lastCheck", "newPictures",
// "nextCheck", "state"}: texts in UTF-8, times in UTC as "2026-12-13T09:30:00Z" or null,
// the state as followStateWord gives it. Indented, with a final line break.
QByteArray followingJson(const std::vector<FollowedMember>& members);

} // namespace pv
