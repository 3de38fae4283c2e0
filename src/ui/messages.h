// Every message the program shows (UTF-8 here; shown through WindowPort::showMessage).
#pragma once

namespace pv::messages {
// The title of every information and question box that QtWindowPort builds.
inline constexpr const char* title = "提示";
inline constexpr const char* enterUserName = "请输入百度用户名。";
inline constexpr const char* albumEmpty = "该相册还没有图片。";
inline constexpr const char* busyRefresh = "程序正忙，请稍后再刷新。";
inline constexpr const char* busyClose = "程序正忙，请稍后再关闭。";
inline constexpr const char* nothingToDownload = "没有可以下载的图片";
inline constexpr const char* nothingSelected = "没有选中的图片！";
inline constexpr const char* noFolder = "没有选择保存路径！";
inline constexpr const char* downloadedPrefix = "已成功下载";
inline constexpr const char* downloadedSuffix = "张图片。";
// A member's whole collection: downloadedPrefix, n, collectionMiddle, A, collectionSuffix.
inline constexpr const char* collectionMiddle = "张图片（";
inline constexpr const char* collectionSuffix = "个相册）。";
inline constexpr const char* failedSuffix = "张图片下载失败。";
inline constexpr const char* alreadyThereSuffix = "张图片已经存在，没有再保存。";
inline constexpr const char* stoppedPrefix = "已停止，";
inline constexpr const char* stoppedSuffix = "张图片没有下载。";
inline constexpr const char* takenNamesPrefix = "所选文件夹中已有";
// Holds a line break, so the question after it sits on its own line in the box.
inline constexpr const char* takenNamesSuffix = "个同名文件。\n是否跳过内容相同的图片？";
// The captions of the question box's two buttons; showQuestionBox returns true only when the first
// one is clicked.
inline constexpr const char* yes = "是";
inline constexpr const char* no = "否";
inline constexpr const char* tooManyPicturesPrefix = "该相册图片太多，只列出了前";
inline constexpr const char* tooManyPicturesMiddle = "张，另有";
inline constexpr const char* tooManyPicturesSuffix = "张图片没有列出。";
// The title of the folder picker that QtWindowPort's folderPicker seam opens.
inline constexpr const char* pickFolderTitle = "选择保存路径";
} // namespace pv::messages
