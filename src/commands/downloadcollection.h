// "下载该用户所有相册": every album of the listed member saved into a folder of its own under
// a chosen folder, the work done by CollectionRun below the window.
#pragma once

#include "core/text.h"
#include "collection/collectionrun.h"

namespace pv {

// Window thread. Nothing while another command runs or no album is listed; returns after
// the closing message has been dismissed.
void downloadCollection();

// The closing message: "已成功下载{n}张图片（{A}个相册）。", then the download's lines for
// pictures already there, failed and, when stopped, not downloaded.
Text collectionMessage(const CollectionResult& result);

} // namespace pv
