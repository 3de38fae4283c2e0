// Following and repeating a download of 1,000 pictures of 50 KB through the window
// (下载该相册所有图片, offscreen), against the album host in-process:
//  1. at a 0 ms round trip, with the status line 标签3 kept up to date against the same
//     download with the line left alone (a window port whose setStatus does nothing), runs
//     alternating; and the window thread's time inside setStatus;
//  2. at 0 and 20 ms, the first save into an empty folder against a second save of the same
//     album into the same folder answering 是 (every picture fetched and compared with the
//     file already there, nothing written).
//   bench_repeat [runs]
#include "albumhost/albumhost.h"
#include "app/startup.h"
#include "benchsupport.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "ui/mainwindow.h"
#include "ui/qtwindowport.h"
#include "ui/usernameedit.h"
#include "web/webinit.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace pv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::folderContents;
using bench::hostOptions;
using bench::makeTemporaryFolder;
using bench::median;
using bench::startHost;

namespace {

constexpr int pictures = 1000;
constexpr std::size_t pictureBytes = 50 * 1024;

double millisecondsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The window's port, its status line timed, or left alone.
class BenchPort : public QtWindowPort {
public:
    using QtWindowPort::QtWindowPort;
    void setStatus(const Text& text) override {
        if (!statusLine)
            return;
        const auto t0 = Clock::now();
        QtWindowPort::setStatus(text);
        statusNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
        ++statusCalls;
    }
    bool statusLine = true;
    long long statusNs = 0;
    int statusCalls = 0;
};

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initialiseWeb();
    createApplicationState();
    MainWindow* window = createMainWindow();
    BenchPort port(window, window->progressBar, window->statusLabel);
    setWindowPort(&port);
    QString message;
    port.messageBox = [&message](const QString& text) { message = text; };
    port.questionBox = [](const QString&) { return true; }; // 是

    // Incompressible bytes, as a JPEG is, served from files.
    const fs::path root = makeTemporaryFolder("pvrep-root");
    std::mt19937_64 random(11);
    bench::writeRandomPictures(root / "bench" / "album", pictures, pictureBytes, random);

    bool allWhole = true;
    // One download of the listed album into `into`; its time in ms.
    const auto save = [&](const fs::path& into, const char* expected) {
        port.folderPicker = [into] { return QString::fromStdString(into.string()); };
        const auto t0 = Clock::now();
        window->downloadAllButton->click();
        const double ms = millisecondsSince(t0);
        const auto [files, bytes] = folderContents(into);
        if (files != pictures || bytes != pictures * pictureBytes ||
            message != QString::fromUtf8(expected)) {
            std::fprintf(stderr, "saved %zu files, %ju bytes: %s\n", files, bytes,
                         message.toUtf8().constData());
            allWhole = false;
        }
        return ms;
    };
    const char* first = "已成功下载1000张图片。";
    const char* again = "已成功下载0张图片。\n1000张图片已经存在，没有再保存。";

    for (const int rtt : {0, 20}) {
        albumhost::HostOptions options = hostOptions(rtt, root);
        options.thumbnailWidth = 0;
        options.thumbnailHeight = 0;
        albumhost::AlbumHost host(options);
        if (!startHost(host))
            return 1;
        Settings pointed = settings();
        pointed.albumHost = host.hostAndPort();
        setSettings(pointed);
        window->userNameEdit->setText("bench");
        window->listAlbumsButton->click();
        window->listPicturesButton->click();
        if (appState().pictureUrls.size() != pictures) {
            std::fprintf(stderr, "listed %zu pictures\n", appState().pictureUrls.size());
            return 1;
        }

        if (rtt == 0) {
            std::vector<double> with, without;
            long long ns = 0;
            int calls = 0;
            for (int r = 0; r < 2 * runs; ++r) {
                port.statusLine = r % 2 == 0;
                port.statusNs = 0;
                port.statusCalls = 0;
                const fs::path into = makeTemporaryFolder("pvrep-status");
                const double ms = save(into, first);
                (port.statusLine ? with : without).push_back(ms);
                if (port.statusLine) {
                    ns += port.statusNs;
                    calls += port.statusCalls;
                }
                fs::remove_all(into);
            }
            port.statusLine = true;
            const double w = median(with), wo = median(without);
            const double wBest = *std::min_element(with.begin(), with.end());
            const double woBest = *std::min_element(without.begin(), without.end());
            const double perRunMs = static_cast<double>(ns) / 1e6 / runs;
            std::printf("status line, %d pictures at 0 ms, median (best) of %d runs each\n",
                        pictures, runs);
            std::printf("  with the status line     %6.0f ms (%.0f)\n", w, wBest);
            std::printf("  without                  %6.0f ms (%.0f)\n", wo, woBest);
            std::printf("  with / without = %.3f (best %.3f)\n", w / wo, wBest / woBest);
            std::printf("  window thread in setStatus: %.1f us a call, %.1f calls, %.3f ms a run: "
                        "%.4f of the run\n",
                        calls ? static_cast<double>(ns) / 1000.0 / calls : 0.0,
                        static_cast<double>(calls) / runs, perRunMs, perRunMs / w);
        }

        std::vector<double> firsts, seconds;
        for (int r = 0; r < runs; ++r) {
            const fs::path into = makeTemporaryFolder("pvrep-again");
            firsts.push_back(save(into, first));
            seconds.push_back(save(into, again));
            fs::remove_all(into);
        }
        host.stop();
        const double f = median(firsts), s = median(seconds);
        std::printf("round trip %d ms: saving again into the same folder with 是, median of %d\n",
                    rtt, runs);
        std::printf("  first save               %6.0f ms\n", f);
        std::printf("  second save              %6.0f ms\n", s);
        std::printf("  second / first = %.2f\n", s / f);
        std::fflush(stdout);
    }
    fs::remove_all(root);
    std::fflush(stdout);
    std::_Exit(allWhole ? 0 : 1);
}
