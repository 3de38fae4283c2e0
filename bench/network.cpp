// Over a modelled link: 1,000 pictures of 50 KB saved by Picvora's download crew, by
// curl --parallel --parallel-max 10 and by aria2c -j10, one after the other, each into an
// empty folder, at round trips of 0 and 20 ms (the album host's link model: one round trip
// per answer, one more for a new connection); then listing the album with every thumbnail
// at 20 ms, beside its limit (the first page, the page crew's rounds and 100 rounds of ten
// thumbnails, one round trip each).
//   bench_network [runs]      (curl and aria2c on the PATH)
#include "albumhost/albumhost.h"
#include "app/startup.h"
#include "benchsupport.h"
#include "commands/downloadcommands.h"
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

// Every run must end with exactly this many files, and the listing limit takes (1000 + 9) / 10 =
// 100 thumbnail rounds from it.
constexpr int pictures = 1000;
// A saved folder must hold pictures * pictureBytes = 51,200,000 bytes, so a single short or padded
// file fails the run.
constexpr std::size_t pictureBytes = 50 * 1024;
// The width of one round in the listing limit, the same ten at a time given to curl and aria2c.
constexpr int crew = 10;

double millisecondsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Runs `command` into a fresh folder; its time in ms, or -1 when not every picture came.
double timedCommand(const std::string& name, const std::string& command, const fs::path& into) {
    const auto t0 = Clock::now();
    const int status = std::system(command.c_str());
    const double ms = millisecondsSince(t0);
    // The exit status alone is not enough: the folder is counted too, so a tool that skipped or
    // cut files short still yields -1.
    const auto [files, bytes] = folderContents(into);
    if (status != 0 || files != pictures || bytes != pictures * pictureBytes) {
        std::fprintf(stderr, "%s: status %d, %zu files, %ju bytes\n", name.c_str(), status, files,
                     bytes);
        return -1;
    }
    return ms;
}

// Each run is rounded to the nearest ms by adding 0.5 before truncating: 812.6 prints as 813, and
// a failed run's -1 prints as 0.
std::string joined(const std::vector<double>& v) {
    std::string out;
    for (double x : v)
        out += (out.empty() ? "" : " ") + std::to_string(static_cast<int>(x + 0.5));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    // A zero or non-numeric argument still gives one run, since atoi returns 0 and max lifts it to
    // 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    for (const char* tool : {"curl", "aria2c"}) {
        // Both tools are looked up through the shell before any window or host exists; a missing
        // one ends the program with status 1.
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
            std::fprintf(stderr, "%s not found\n", tool);
            return 1;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initialiseWeb();
    createApplicationState();
    MainWindow* window = createMainWindow();
    QtWindowPort* port = mainWindowPort();
    QString message;
    // Message boxes are caught into `message` and not shown, so each download's closing text can
    // be compared after its click.
    port->messageBox = [&message](const QString& text) { message = text; };

    // The album: incompressible bytes, as a JPEG is, served from files; each picture is its
    // own thumbnail.
    const fs::path root = makeTemporaryFolder("pvnet-root");
    // The fixed seed gives the same picture bytes on every run of the program.
    std::mt19937_64 random(7);
    bench::writeRandomPictures(root / "bench" / "album", pictures, pictureBytes, random);

    bool allWhole = true;
    double listingMs = 0, listingLimitMs = 0;
    std::uint64_t listingConnections = 0;
    for (const int rtt : {0, 20}) {
        albumhost::HostOptions options = hostOptions(rtt, root);
        options.thumbnailWidth = 0;
        options.thumbnailHeight = 0;
        albumhost::AlbumHost host(options);
        if (!startHost(host))
            return 1;
        // Each round trip gets a new host on its own port, so the settings point at it before
        // anything is listed.
        Settings pointed = settings();
        pointed.albumHost = host.hostAndPort();
        setSettings(pointed);

        // Listed once: the picture records the download crew saves.
        window->userNameEdit->setText("bench");
        window->listAlbumsButton->click();
        // Counting starts after the albums are listed, so listingConnections covers only the
        // picture listing and its thumbnails.
        const std::uint64_t before = host.connectionsAccepted();
        const auto t0 = Clock::now();
        window->listPicturesButton->click(); // returns once every thumbnail is in
        const double listed = millisecondsSince(t0);
        ApplicationState& s = appState();
        if (s.pictureUrls.size() != pictures) {
            std::fprintf(stderr, "listed %zu pictures\n", s.pictureUrls.size());
            return 1;
        }
        if (rtt == 20) {
            const int pages = s.pageCount;
            // The first page, then pages in rounds of ten, then thumbnails in rounds of ten: 42
            // pages would give 1 + 5 + 100 = 106 rounds, a 2120 ms limit.
            const int rounds = 1 + (pages + crew - 1) / crew + (pictures + crew - 1) / crew;
            listingMs = listed;
            listingLimitMs = rounds * rtt;
            listingConnections = host.connectionsAccepted() - before;
        }

        // One address per line, the input file that aria2c reads with -i.
        const fs::path urlList = root / "urls.txt";
        {
            std::ofstream list(urlList);
            for (const Text& url : s.pictureUrls)
                list << url << "\n";
        }

        std::vector<double> ours, curls, arias;
        std::vector<std::uint64_t> ourConnections;
        for (int r = 0; r < runs; ++r) {
            const fs::path into = makeTemporaryFolder("pvnet-picvora");
            // The folder dialog is replaced so this click saves into this run's fresh, empty
            // folder.
            port->folderPicker = [&into] { return QString::fromStdString(into.string()); };
            const std::uint64_t c0 = host.connectionsAccepted();
            const auto t1 = Clock::now();
            window->downloadAllButton->click();
            ours.push_back(millisecondsSince(t1));
            ourConnections.push_back(host.connectionsAccepted() - c0);
            const auto [files, bytes] = folderContents(into);
            // The closing message must match too, so a run that saved every file but reported
            // something else still counts as broken.
            if (files != pictures || bytes != pictures * pictureBytes ||
                message != QString::fromUtf8("已成功下载1000张图片。")) {
                std::fprintf(stderr, "picvora saved %zu files, %ju bytes: %s\n", files, bytes,
                             message.toUtf8().constData());
                allWhole = false;
            }
            fs::remove_all(into);

            const fs::path byCurl = makeTemporaryFolder("pvnet-curl");
            {
                // Each address gets its own output file, numbered 0001.jpg to 1000.jpg, in a
                // config that curl reads with -K.
                std::ofstream config(root / "curl.txt");
                int i = 0;
                for (const Text& url : s.pictureUrls) {
                    char name[16];
                    std::snprintf(name, sizeof name, "%04d.jpg", ++i);
                    config << "url = \"" << url << "\"\noutput = \"" << (byCurl / name).string()
                           << "\"\n";
                }
            }
            // --fail turns an HTTP error into a nonzero status, which timedCommand reports as -1.
            curls.push_back(timedCommand("curl",
                                         "curl -s --fail --parallel --parallel-max 10 -K '" +
                                             (root / "curl.txt").string() + "' >/dev/null 2>&1",
                                         byCurl));
            fs::remove_all(byCurl);

            const fs::path byAria = makeTemporaryFolder("pvnet-aria2");
            arias.push_back(timedCommand("aria2c",
                                         "aria2c -j10 -q --allow-overwrite=true -d '" +
                                             byAria.string() + "' -i '" + urlList.string() + "'",
                                         byAria));
            fs::remove_all(byAria);
            // A -1 from either tool marks the whole program as failed, though its time still
            // enters the median.
            allWhole = allWhole && curls.back() > 0 && arias.back() > 0;
        }
        host.stop();

        const double a = median(ours), c = median(curls), g = median(arias);
        std::printf("round trip %d ms: saving %d pictures of %zu KB, median of %d runs\n", rtt,
                    pictures, pictureBytes / 1024, runs);
        // Only the last run's connection count is printed.
        std::printf("  picvora download crew        %6.0f ms (runs %s; connections %llu)\n", a,
                    joined(ours).c_str(), static_cast<unsigned long long>(ourConnections.back()));
        std::printf("  curl --parallel-max 10       %6.0f ms (runs %s)\n", c,
                    joined(curls).c_str());
        std::printf("  aria2c -j10                  %6.0f ms (runs %s)\n", g,
                    joined(arias).c_str());
        // Below 1 means the crew was faster than the other tool.
        std::printf("  picvora / curl = %.2f, picvora / aria2c = %.2f\n", a / c, a / g);
        std::fflush(stdout);
    }
    // Printed once, from the values kept in the 20 ms round.
    std::printf("listing and every thumbnail at 20 ms: %.0f ms, limit %.0f ms, ratio %.2f "
                "(connections %llu)\n",
                listingMs, listingLimitMs, listingMs / listingLimitMs,
                static_cast<unsigned long long>(listingConnections));
    fs::remove_all(root);
    std::fflush(stdout);
    // Ends without destructors or atexit handlers; status 1 when any folder came out incomplete or
    // any tool failed.
    std::_Exit(allWhole ? 0 : 1);
}
