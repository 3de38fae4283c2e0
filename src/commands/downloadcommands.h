// The download commands of the window: 按钮3 saves the checked pictures, 按钮4 all, the
// pop-up menu's "重新下载失败的图片" the ones the last download failed to save, and Esc or
// "停止下载" stops the download under way.
#pragma once

#include "core/text.h"
#include "download/downloadrun.h"

#include <functional>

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
// Its lines after the first: those already there, failed, and not downloaded when stopped.
Text downloadedMessageLines(const DownloadCounts& counts, bool stopped, int notDownloaded);

// At the end of the program no picture waits out a pause or stays half written: the
// process's shutdown step from a command's first download on.
void setDownloadShutdownStep();

// The pop-up menu's items after 刷新 (and 组合框1's 下载该用户所有相册), each shown only when
// it applies, and their separator when one of them is.
void updateDownloadMenuItems();
// While set, Esc and "停止下载" call `stop` too: a longer command that saves pictures.
void setDownloadStop(std::function<void()> stop);

// The question before a download when `taken` pictures would take a name already taken.
Text takenNamesQuestion(int taken);

} // namespace pv
