/*
 * Checks the status-line texts against exact expected strings. Rates show whole KB/s below one
 * mebibyte per second and MB/s with one cut-off decimal from there up. Durations are rounded to
 * whole seconds and split into minutes and seconds. The listing and download lines are checked, as
 * is the pacer that lets status updates through at most once per interval. The texts are GBK, so
 * each is converted to UTF-8 before it is compared with the literals.
 */
#include "core/statustext.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace pv {
namespace {

using std::chrono::milliseconds;

// Rates are in bytes per second. 1024*1024-1 still shows 1023 KB/s, so the KB figure is cut, not
// rounded, and the switch to MB/s comes at exactly 1024*1024; 10.99 MB/s showing 10.9 shows the MB
// decimal is cut too.
TEST(StatusText, RatesAtAndAroundAMebibyte) {
    const struct {
        double bytesPerSecond;
        const char* text;
    } cases[] = {
        {0, "0 KB/s"},
        {1023, "0 KB/s"},
        {1024, "1 KB/s"},
        {512 * 1024 + 700, "512 KB/s"},
        {1024 * 1024 - 1, "1023 KB/s"},
        {1024 * 1024, "1.0 MB/s"},
        {1.25 * 1024 * 1024, "1.2 MB/s"},
        {10.99 * 1024 * 1024, "10.9 MB/s"},
        {123.45 * 1024 * 1024, "123.4 MB/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rateText(c.bytesPerSecond), c.text) << c.bytesPerSecond;
}

// 59'499 ms rounds to 59 seconds, but 59'500 rounds to 60 and so shows as 1 分 0 秒. Minutes are not
// carried into hours: 7'265'000 ms shows as 121 分 5 秒.
TEST(StatusText, TimesAtAndAroundAMinute) {
    const struct {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {0, "0 秒"},
        {499, "0 秒"},
        {500, "1 秒"},
        {59'499, "59 秒"},
        {59'500, "1 分 0 秒"},
        {60'000, "1 分 0 秒"},
        {61'000, "1 分 1 秒"},
        {3'599'000, "59 分 59 秒"},
        {7'265'000, "121 分 5 秒"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gbkToUtf8(durationText(milliseconds(c.ms))), c.text) << c.ms;
}

TEST(StatusText, ListingLines) {
    EXPECT_EQ(gbkToUtf8(listingPageStatus(Listing::albums, 2, 7)), "正在读取相册列表第 2/7 页");
    EXPECT_EQ(gbkToUtf8(listingPageStatus(Listing::pictures, 1, 1)), "正在读取图片列表第 1/1 页");
    EXPECT_EQ(gbkToUtf8(albumsFoundStatus(12)), "共 12 个相册");
    EXPECT_EQ(gbkToUtf8(thumbnailStatus(3, 40)), "正在载入缩略图 3/40");
    EXPECT_EQ(gbkToUtf8(picturesFoundStatus(40)), "共 40 张图片");
}

TEST(StatusText, DownloadLines) {
    const auto rate = 2.5 * 1024 * 1024;
    const struct {
        // Figures are given in order: saved, total, already present, failed, rate, time left, time
        // taken, and in the last row the count deleted by hand. Zero counts and empty values are
        // left out of the line. The time taken takes the place of the rate and time left.
        DownloadFigures figures;
        const char* text;
    } cases[] = {
        {{0, 10, 0, 0, {}, {}, {}}, "已保存 0/10 张"},
        {{3, 10, 1, 0, {}, {}, {}}, "已保存 3/10 张，已有 1 张"},
        {{3, 10, 0, 1, {}, {}, {}}, "已保存 3/10 张，失败 1 张"},
        {{3, 10, 1, 2, rate, milliseconds(75'000), {}},
         "已保存 3/10 张，已有 1 张，失败 2 张，2.5 MB/s，剩余约 1 分 15 秒"},
        {{5, 10, 0, 0, 1000.0, milliseconds(4'000), {}}, "已保存 5/10 张，0 KB/s，剩余约 4 秒"},
        // A rate without the time left is not yet known.
        {{5, 10, 0, 0, 1000.0, {}, {}}, "已保存 5/10 张"},
        {{9, 10, 1, 0, rate, milliseconds(1), milliseconds(61'000)},
         "已保存 9/10 张，已有 1 张，用时 1 分 1 秒"},
        {{0, 0, 0, 0, {}, {}, milliseconds(0)}, "已保存 0/0 张，用时 0 秒"},
        // Pictures deleted by hand and not fetched again: from the first one.
        {{2, 10, 1, 0, {}, {}, {}, 1}, "已保存 2/10 张，已有 1 张，1 张已删除，没有再下载"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gbkToUtf8(downloadStatus(c.figures)), c.text);
}

// Ten threads asking all the time get through about once per interval, never more.
TEST(StatusPacer, LetsOneThroughPerInterval) {
    // A 50 ms interval is asked for about 260 ms, so only a handful of the many calls may pass.
    StatusPacer pacer(milliseconds(50));
    std::atomic<int> through{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < 10; ++t)
        threads.emplace_back([&] {
            // All ten threads spin on due() from one shared start, so the pacer is asked from many
            // threads at the same moment.
            while (std::chrono::steady_clock::now() - start < milliseconds(260))
                through += pacer.due() ? 1 : 0;
        });
    for (auto& t : threads)
        t.join();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(through.load(), 1);
    // took / 50 ms counts whole intervals. With took near 260 ms that allows at most 1 + 5 = 6
    // passes; the extra one is for a first call that is due at once.
    EXPECT_LE(through.load(), 1 + took / milliseconds(50));
}

} // namespace
} // namespace pv
