/*
 * Builds the GBK status-line texts from counts, byte rates and durations. Literals are written in
 * UTF-8 and converted on each call through fromUtf8, and numbers go through decimal.
 * downloadStatus composes the other texts, and StatusPacer lets callers on any thread decide when
 * a new text is worth posting.
 */
#include "core/statustext.h"

#include <cmath>

namespace pv {

namespace {
Text fromUtf8(const char* utf8) {
    return utf8ToGbk(utf8);
}
Text fraction(int part, int whole) {
    return decimal(part) + "/" + decimal(whole);
}
} // namespace

Text rateText(double bytesPerSecond) {
    constexpr double mebibyte = 1024.0 * 1024.0;
    // Negative values and NaN both become 0 and give "0 KB/s", since every comparison with NaN is
    // false.
    if (!(bytesPerSecond > 0))
        bytesPerSecond = 0;
    if (bytesPerSecond < mebibyte)
        return decimal(static_cast<std::int64_t>(bytesPerSecond / 1024.0)) + " KB/s";
    // Tenths are truncated, not rounded: 1,572,864 B/s gives 15 tenths, "1.5 MB/s"; 1,500,000 B/s
    // gives 14.3, so "1.4 MB/s".
    const auto tenths = static_cast<std::int64_t>(bytesPerSecond * 10.0 / mebibyte);
    return decimal(tenths / 10) + "." + decimal(tenths % 10) + " MB/s";
}

Text durationText(std::chrono::milliseconds duration) {
    const std::int64_t ms = std::max<std::int64_t>(duration.count(), 0);
    // Rounds half up to whole seconds: 59,499 ms gives 59 s, while 59,500 ms gives 60 s and so the
    // minute form "1 分 0 秒".
    const std::int64_t seconds = (ms + 500) / 1000;
    if (seconds < 60)
        return decimal(seconds) + fromUtf8(" 秒");
    return decimal(seconds / 60) + fromUtf8(" 分 ") + decimal(seconds % 60) + fromUtf8(" 秒");
}

Text listingPageStatus(Listing listing, int page, int pages) {
    const char* what = listing == Listing::albums ? "正在读取相册列表第 " : "正在读取图片列表第 ";
    return fromUtf8(what) + fraction(page, pages) + fromUtf8(" 页");
}

Text albumsFoundStatus(int albums) {
    return fromUtf8("共 ") + decimal(albums) + fromUtf8(" 个相册");
}

Text thumbnailStatus(int loaded, int total) {
    return fromUtf8("正在载入缩略图 ") + fraction(loaded, total);
}

Text picturesFoundStatus(int pictures) {
    return fromUtf8("共 ") + decimal(pictures) + fromUtf8(" 张图片");
}

Text downloadStatus(const DownloadFigures& f) {
    Text text = fromUtf8("已保存 ") + fraction(f.saved, f.total) + fromUtf8(" 张");
    if (f.alreadyThere > 0)
        text += fromUtf8("，已有 ") + decimal(f.alreadyThere) + fromUtf8(" 张");
    if (f.failed > 0)
        text += fromUtf8("，失败 ") + decimal(f.failed) + fromUtf8(" 张");
    if (f.deleted > 0)
        text += fromUtf8("，") + decimal(f.deleted) + fromUtf8(" 张已删除，没有再下载");
    // A finished run's duration wins over rate and remaining time, and those two appear only when
    // both are known.
    if (f.took) {
        text += fromUtf8("，用时 ") + durationText(*f.took);
    } else if (f.bytesPerSecond && f.left) {
        text += fromUtf8("，") + rateText(*f.bytesPerSecond) + fromUtf8("，剩余约 ") +
                durationText(*f.left);
    }
    return text;
}

bool StatusPacer::due() {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    std::int64_t next = next_.load(std::memory_order_relaxed);
    if (now < next)
        return false;
    const auto step = std::chrono::duration_cast<std::chrono::nanoseconds>(interval_).count();
    // Of callers racing past the check, only the one whose exchange still sees the old next_ gets
    // true; the others find it moved. next_ starts at 0, so the first call passes.
    return next_.compare_exchange_strong(next, now + step, std::memory_order_relaxed);
}

} // namespace pv
