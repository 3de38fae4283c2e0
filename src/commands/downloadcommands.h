// The download commands of the window: 按钮3 saves the checked pictures, 按钮4 all, the
// pop-up menu's "重新下载失败的图片" the ones the last download failed to save, and Esc or
// "停止下载" stops the download under way.
#pragma once

#include "core/text.h"
#include "download/downloadrun.h"

namespace pv {

// Window thread. Each returns after its crew has finished and its closing message has
// been dismissed.
void downloadSelected();
void downloadAll();
// The pictures that failed in the last download, into the same folder, without asking for
// the folder or about names already taken; a picture whose bytes are there by now counts as
// already there. Nothing when there are none.
void downloadFailedAgain();

// Window thread: stops the download under way, if any.
void stopDownload();
bool downloadRunning();
// The pictures "重新下载失败的图片" would save; empty when it is not offered.
std::size_t failedPicturesOffered();
// A new listing of pictures: the failed ones of the last download are no longer offered.
void forgetFailedPictures();

// The closing message: the saved pictures; then, each on a line of its own when not 0,
// those already there, those that failed, and for a stopped download those not downloaded.
Text downloadedMessage(const DownloadResult& result);

// The question before a download when `taken` pictures would take a name already taken.
Text takenNamesQuestion(int taken);

} // namespace pv
