// The texts of the status line 标签3: what the window is doing, with counts, a transfer
// rate and times. In GBK, as every text of the program.
#pragma once

#include "core/text.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace pv {

// "{x} KB/s" below a mebibyte a second (whole kibibytes), "{x.y} MB/s" from there on.
Text rateText(double bytesPerSecond);
// "{s} 秒" below a minute, "{m} 分 {s} 秒" from there on; rounded to whole seconds.
Text durationText(std::chrono::milliseconds duration);

// "正在读取相册列表第 {p}/{P} 页" or "正在读取图片列表第 {p}/{P} 页".
enum class Listing { albums, pictures };
Text listingPageStatus(Listing listing, int page, int pages);
Text albumsFoundStatus(int albums);          // "共 {A} 个相册"
Text thumbnailStatus(int loaded, int total); // "正在载入缩略图 {t}/{N}"
Text picturesFoundStatus(int pictures);      // "共 {N} 张图片"

struct DownloadFigures {
    int saved = 0;
    int total = 0;
    int alreadyThere = 0;
    int failed = 0;
    std::optional<double> bytesPerSecond; // while it runs, once known
    std::optional<std::chrono::milliseconds> left;
    std::optional<std::chrono::milliseconds> took; // once it has ended
    int deleted = 0; // recorded, deleted by hand since, and not fetched again
};
// "已保存 {n}/{N} 张", then "，已有 {e} 张", "，失败 {f} 张" and "，{d} 张已删除，没有再下载"
// when not 0, then
// "，{rate}，剩余约 {eta}" while it runs and once known, or "，用时 {duration}" at the end.
Text downloadStatus(const DownloadFigures& figures);

// Lets a change through at most once per interval, from any number of threads: the status
// line's pace (five times a second).
class StatusPacer {
public:
    explicit StatusPacer(std::chrono::milliseconds interval = std::chrono::milliseconds(200))
        : interval_(interval) {}
    // True for the first caller once the interval since the last true has passed.
    bool due();

private:
    std::chrono::milliseconds interval_;
    std::atomic<std::int64_t> next_{0}; // steady clock, nanoseconds
};

} // namespace pv
