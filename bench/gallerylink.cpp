// The gallery against the album host in a process of its own, as a user meets it: on xcb
// against an X server of its own by default (see platform.h), or offscreen.
//
// 1. 20,000 pictures over a modelled link (--rtt-ms 20): listing and building the cells;
//    then, as soon as the build has ended, the scroll bar set to picture 15,000: the time
//    until every cell in view shows its thumbnail, and until every thumbnail is shown.
// 2. 100,000 pictures of about 7 KB (JPEG) on loopback: listing plus building, Picvora's own
//    resident memory with every thumbnail loaded, the longest time the window went without
//    serving input during the build and during the whole listing, and the cost of a wheel
//    step with its repaint far down the album.
//
//   bench_gallerylink [--platform=xcb|offscreen] [phase]
//       phase: all (default), link, large, or cells (the cells alone: build time, heap per
//       cell and the longest wait of input, no host)
// The album host binary is the one built beside this program; the pictures are written
// once into a temporary folder (hard links of a few hundred distinct JPEG files).
#include "app/startup.h"
#include "benchsupport.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "core/windowport.h"
#include "gallery/canvas.h"
#include "gallery/cellcheckbox.h"
#include "gallery/gallery.h"
#include "gallery/galleryscrollbar.h"
#include "gallery/pageframe.h"
#include "inputprobe.h"
#include "platform.h"
#include "ui/mainwindow.h"
#include "ui/qtwindowport.h"
#include "ui/usernameedit.h"
#include "web/webinit.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef PICVORA_ALBUMHOST_BINARY
#error "PICVORA_ALBUMHOST_BINARY: the album host built beside the benchmarks"
#endif

using namespace pv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of the calling thread: what a step costs whatever else the machine runs.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// A JPEG of 150 x 112 of about `target` bytes: a gradient under noise, the quality chosen
// to come near the target.
QByteArray photoLike(std::mt19937& random, std::size_t target) {
    QImage image(150, 112, QImage::Format_RGB32);
    const int hue = static_cast<int>(random() % 360);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int noise = static_cast<int>(random() % 48);
            image.setPixelColor(
                x, y, QColor::fromHsv((hue + x / 3) % 360, 120 + y / 2, 120 + noise + y / 4));
        }
    QByteArray best;
    for (int quality = 95; quality >= 10; quality -= 5) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", quality);
        best = bytes;
        if (static_cast<std::size_t>(bytes.size()) <= target)
            break;
    }
    return best;
}

// ROOT/bench/<album>/NNNNNN.jpg, `count` names over a few hundred distinct files.
std::size_t writeAlbum(const fs::path& root, const std::string& album, int count) {
    const fs::path folder = root / "bench" / album;
    fs::create_directories(folder);
    std::mt19937 random(11);
    constexpr int distinct = 200;
    std::vector<fs::path> originals;
    std::size_t bytes = 0;
    for (int i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.jpg", i);
        const fs::path path = folder / name;
        if (i <= distinct) {
            const QByteArray jpeg = photoLike(random, 7600);
            std::ofstream(path, std::ios::binary).write(jpeg.constData(), jpeg.size());
            originals.push_back(path);
            bytes += static_cast<std::size_t>(jpeg.size());
        } else {
            fs::create_hard_link(originals[static_cast<std::size_t>((i - 1) % distinct)], path);
        }
    }
    return bytes / static_cast<std::size_t>(std::min(count, distinct));
}

// The album host in its own process; stopped with the object.
class HostProcess {
public:
    HostProcess(const fs::path& root, int rttMs) {
        process_.setProgram(QString::fromUtf8(PICVORA_ALBUMHOST_BINARY));
        process_.setArguments({"--port", "0", "--root", QString::fromStdString(root.string()),
                               "--thumbnail-size", "0x0", "--rtt-ms", QString::number(rttMs)});
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        if (!process_.waitForStarted(10000))
            return;
        QByteArray out;
        const auto t0 = Clock::now();
        while (!out.contains('\n') && msSince(t0) < 60000) {
            process_.waitForReadyRead(1000);
            out += process_.readAllStandardOutput();
        }
        const QByteArray prefix = "listening on ";
        const qsizetype at = out.indexOf(prefix);
        if (at >= 0)
            address_ = out.mid(at + prefix.size()).split('\n').front().trimmed().toStdString();
    }
    ~HostProcess() {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    const std::string& address() const { return address_; }

private:
    QProcess process_;
    std::string address_;
};

// The page frame that holds cell n.
QWidget* frameOf(MainWindow* w, int n) {
    const int p = (n - 1) / 600;
    if (p == 0)
        return w->firstPageFrame;
    const auto& pages = appState().galleryPages;
    return static_cast<std::size_t>(p) <= pages.size()
               ? qobject_cast<QWidget*>(pages[static_cast<std::size_t>(p - 1)].data())
               : nullptr;
}

Canvas* canvasOf(int n) {
    const auto& list = appState().cellCanvases;
    return n >= 1 && static_cast<std::size_t>(n) <= list.size()
               ? qobject_cast<Canvas*>(list[static_cast<std::size_t>(n - 1)].data())
               : nullptr;
}

// Whether this listing's gallery has been built: its last cell made in its own page frame
// and the progress bar set back to 0 (which happens once the cells are all made).
bool built(MainWindow* w, int n) {
    Canvas* last = canvasOf(n);
    return last && last->parentWidget() == frameOf(w, n) && w->progressBar->value() == 0;
}

// The cells whose canvas lies at least partly in the viewport.
std::vector<int> cellsInView(MainWindow* w, int n) {
    std::vector<int> out;
    const QRect view = w->galleryViewport->rect();
    for (int i = 1; i <= n; ++i)
        if (Canvas* c = canvasOf(i)) {
            const QRect r(c->mapTo(w->galleryViewport, QPoint(0, 0)), c->size());
            if (r.intersects(view))
                out.push_back(i);
        }
    return out;
}

bool shown(int n) {
    Canvas* c = canvasOf(n);
    return c && !c->picture().empty();
}

bool chooseAlbum(MainWindow* w, const QString& name) {
    for (int i = 0; i < w->albumCombo->count(); ++i)
        if (w->albumCombo->itemText(i).startsWith(name)) {
            w->albumCombo->setCurrentIndex(i);
            return true;
        }
    std::fprintf(stderr, "album %s not listed\n", name.toUtf8().constData());
    return false;
}

bool listAlbums(MainWindow* w, const std::string& host) {
    Settings pointed = settings();
    pointed.albumHost = host;
    setSettings(pointed);
    w->userNameEdit->setText("bench");
    w->listAlbumsButton->click();
    return w->albumCombo->count() > 0;
}

void turnWheel(QWidget* over, int angle) {
    const QPointF at(over->width() / 2.0, over->height() / 2.0);
    QWheelEvent e(at, over->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &e);
}

int linkPhase(MainWindow* w, const fs::path& root, bench::InputProbe& probe) {
    constexpr int pictures = 20000, target = 15000;
    HostProcess host(root, 20);
    if (host.address().empty() || !listAlbums(w, host.address()) ||
        !chooseAlbum(w, QStringLiteral("link")))
        return 1;
    double buildEndMs = -1, inViewMs = -1;
    std::size_t inView = 0;
    Clock::time_point t0, scrolledAt, firstCellAt, builtAt;
    const auto counting = QObject::connect(w->gallery(), &Gallery::built, [&] {
        builtAt = Clock::now();
        buildEndMs = msSince(t0);
    });
    std::vector<int> waiting;
    QTimer poll;
    poll.setInterval(1);
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (firstCellAt == Clock::time_point() && canvasOf(1))
            firstCellAt = Clock::now();
        if (inView == 0) {
            if (!built(w, pictures))
                return;
            w->galleryScrollBar->setValue(target);
            scrolledAt = Clock::now();
            waiting = cellsInView(w, pictures);
            inView = waiting.size();
        }
        if (inViewMs < 0) {
            std::erase_if(waiting, shown);
            if (waiting.empty())
                inViewMs = msSince(scrolledAt);
        }
    });
    probe.start();
    poll.start();
    t0 = Clock::now();
    w->listPicturesButton->click(); // returns when every thumbnail is in
    poll.stop();
    probe.stop();
    QObject::disconnect(counting);
    const double allMs = msSince(scrolledAt);
    int shownCount = 0;
    for (int i = 1; i <= pictures; ++i)
        shownCount += shown(i);
    std::printf("20,000 pictures at a 20 ms round trip (album host in its own process)\n");
    std::printf("  listing and build: %.0f ms (first cell after %.0f ms); longest wait of input "
                "during the build %.1f ms, during the whole listing %.1f ms\n",
                buildEndMs, std::chrono::duration<double, std::milli>(firstCellAt - t0).count(),
                probe.worstMs(firstCellAt, builtAt), probe.worstMs());
    std::printf("  scroll bar set to %d after the build: the %zu cells in view shown after "
                "%.0f ms\n",
                target, inView, inViewMs);
    std::printf("  every thumbnail shown %.0f ms after the build (%d of %d)\n", allMs, shownCount,
                pictures);
    std::fflush(stdout);
    return 0;
}

int largePhase(MainWindow* w, const fs::path& root, bench::InputProbe& probe) {
    constexpr int pictures = 100000;
    HostProcess host(root, 0);
    if (host.address().empty() || !listAlbums(w, host.address()) ||
        !chooseAlbum(w, QStringLiteral("large")))
        return 1;
    const double before = residentMiB();
    // The phases as the window sees them: the pages in (the bar past the page steps), the
    // first cell made (the records in), the build ended.
    double pagesMs = -1, firstCellMs = -1, buildEndMs = -1;
    Clock::time_point t0, firstCellAt, builtAt;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const ApplicationState& s = appState();
        if (pagesMs < 0 && s.busy && s.pageCount > 0 && w->progressBar->value() >= s.pageCount)
            pagesMs = msSince(t0);
        if (firstCellMs < 0 && s.cellCanvases.size() == pictures && canvasOf(1)) {
            firstCellAt = Clock::now();
            firstCellMs = msSince(t0);
        }
    });
    const auto counting = QObject::connect(w->gallery(), &Gallery::built, [&] {
        builtAt = Clock::now();
        buildEndMs = msSince(t0);
    });
    probe.start();
    t0 = Clock::now();
    poll.start();
    w->listPicturesButton->click();
    poll.stop();
    const double listMs = msSince(t0);
    probe.stop();
    QObject::disconnect(counting);
    int shownCount = 0;
    for (int i = 1; i <= pictures; ++i)
        shownCount += shown(i);
    const double loaded = residentMiB();

    // Far down the album: a wheel step toward the user, painted, 300 times.
    GalleryScrollBar* bar = w->galleryScrollBar;
    bar->setValue(90000);
    w->repaint();
    double total = 0, worst = 0;
    constexpr int steps = 300;
    const double cpu0 = threadCpuMs();
    for (int i = 0; i < steps; ++i) {
        const auto s0 = Clock::now();
        turnWheel(bar, -120);
        w->repaint();
        const double ms = msSince(s0);
        total += ms;
        worst = std::max(worst, ms);
    }
    const double cpuPerStep = (threadCpuMs() - cpu0) / steps;
    std::printf("100,000 pictures of about 7 KB on loopback (album host in its own process)\n");
    std::printf("  listing and build: %.0f ms (pages in after %.0f ms, first cell after %.0f ms); "
                "every thumbnail shown after %.0f ms (%d of %d)\n",
                buildEndMs, pagesMs, firstCellMs, listMs, shownCount, pictures);
    std::printf("  resident: %.0f MiB before the listing, %.0f MiB with every thumbnail loaded\n",
                before, loaded);
    std::printf("  longest wait of input: %.1f ms during the build, %.1f ms during the whole "
                "listing (%zu probes served)\n",
                probe.worstMs(firstCellAt, builtAt), probe.worstMs(), probe.served());
    std::printf("  wheel step with its repaint at picture 90,000: mean %.2f ms (CPU %.2f ms), "
                "worst %.2f ms; resident after: %.0f MiB\n",
                total / steps, cpuPerStep, worst, residentMiB());
    std::fflush(stdout);
    return 0;
}

// The cells alone, without a host: 100,000 cells built for records whose thumbnails are
// never fetched; the time of the build and the heap each cell takes.
int cellsPhase(MainWindow* w, bench::InputProbe& probe) {
    constexpr int pictures = 100000;
    ApplicationState& s = appState();
    for (int i = 1; i <= pictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.jpg", i);
        s.thumbnailUrls.push_back(std::string("http://127.0.0.1:9/bench/large/abpic/") + name);
        s.pictureUrls.push_back(std::string("http://127.0.0.1:9/bench/large/pic/") + name);
        s.pictureNames.push_back(name);
    }
    s.photoCount = pictures;
    malloc_trim(0);
    const std::size_t heap0 = mallinfo2().uordblks;
    const double rss0 = residentMiB();
    probe.start();
    const auto t0 = Clock::now();
    const double cpu0 = threadCpuMs();
    w->gallery()->build();
    const double ms = msSince(t0);
    const double cpuMs = threadCpuMs() - cpu0;
    probe.stop();
    windowPort().dispatchPending(); // the probes still waiting
    const double worstWait =
        probe.worstMs(t0, t0 + std::chrono::milliseconds(static_cast<long long>(ms)));
    malloc_trim(0);
    const std::size_t heap1 = mallinfo2().uordblks;
    std::printf("100,000 cells built without thumbnails: %.0f ms (window thread's CPU time "
                "%.0f ms); heap %.0f bytes a cell, resident %.0f MiB more; longest wait of "
                "input %.1f ms\n",
                ms, cpuMs, static_cast<double>(heap1 - heap0) / pictures, residentMiB() - rss0,
                worstWait);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string platform = bench::choosePlatform(argc, argv);
    if (platform.empty())
        return 1;
    const std::string phase = argc > 1 ? argv[1] : "all";
    QApplication app(argc, argv);
    initialiseWeb();
    createApplicationState();
    MainWindow* window = createMainWindow();
    mainWindowPort()->messageBox = [](const QString& text) {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    };
    window->show();
    bench::waitUntilExposed(window);
    std::printf("platform: %s\n", platform.c_str());
    bench::InputProbe probe;

    const fs::path root = bench::makeTemporaryFolder("pvgallerylink");
    if (root.empty())
        return 1;
    int status = 0;
    if (phase == "cells") {
        fs::remove_all(root);
        status = cellsPhase(window, probe);
        std::fflush(stdout);
        std::_Exit(status);
    }
    if (phase == "all" || phase == "link") {
        writeAlbum(root, "link", 20000);
        status |= linkPhase(window, root, probe);
        fs::remove_all(root / "bench");
    }
    if (phase == "all" || phase == "large") {
        const std::size_t mean = writeAlbum(root, "large", 100000);
        std::printf("(thumbnails of %zu bytes on average)\n", mean);
        status |= largePhase(window, root, probe);
    }
    fs::remove_all(root);
    std::fflush(stdout);
    std::_Exit(status); // the gallery of 100,000 cells need not be taken apart one by one
}
