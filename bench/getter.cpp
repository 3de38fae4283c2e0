// picvora-get over a modelled link: a member of 10 albums x 100 pictures of 50 KB (five
// listing pages each) served by the album host with a 20 ms round trip, saved by
// picvora-get, by the window's collection run in this process (the window listed, the
// albums of its drop-down saved through its own window seam), and beside them by
// curl --parallel --parallel-max 10 and aria2c -j10 over the same 1,000 picture addresses
// (which need no listing at all); each into an empty folder, median of the runs. Then the
// peak resident memory of picvora-get saving a member of 20,000 small pictures. Last, the
// download archive: update runs and a first run without it, each against a first run with it.
//   bench_getter [runs]            (curl and aria2c on the PATH)
//   bench_getter [runs] archive    (the archive's runs alone)
#include "albumhost/albumhost.h"
#include "app/startup.h"
#include "benchsupport.h"
#include "collection/collectionrun.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "ui/mainwindow.h"
#include "ui/usernameedit.h"
#include "web/webinit.h"

#include <QApplication>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::hostOptions;
using bench::makeTemporaryFolder;
using bench::median;
using bench::startHost;

namespace {

constexpr std::size_t pictureBytes = 50 * 1024;

double millisecondsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Every picture under `folder`, however deep, and their bytes in all.
std::pair<std::size_t, std::uintmax_t> treeContents(const fs::path& folder) {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".jpg") {
            ++files;
            bytes += e.file_size();
        }
    return {files, bytes};
}

// ROOT/<member>/<album NN>/<NNNN>.jpg: incompressible bytes, as a JPEG is.
void makeMember(const fs::path& root, const std::string& member, int albums, int pictures,
                std::size_t bytesEach) {
    std::mt19937_64 random(7);
    for (int a = 1; a <= albums; ++a) {
        char album[32];
        std::snprintf(album, sizeof album, "album %02d", a);
        const fs::path folder = root / member / album;
        bench::writeRandomPictures(folder, pictures, bytesEach, random);
    }
}

// Runs argv to its end: its exit status, its time in ms and its peak resident set in KB.
struct Child {
    int status = -1;
    double ms = 0;
    long peakKb = 0;
};
Child runChild(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    const auto t0 = Clock::now();
    pid_t pid = 0;
    // Its summary line is not ours to print.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return c;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    c.ms = millisecondsSince(t0);
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    c.peakKb = usage.ru_maxrss;
    return c;
}

double timedShell(const std::string& name, const std::string& command, const fs::path& into,
                  std::size_t pictures) {
    const auto t0 = Clock::now();
    const int status = std::system(command.c_str());
    const double ms = millisecondsSince(t0);
    const auto [files, bytes] = treeContents(into);
    if (status != 0 || files != pictures || bytes != pictures * pictureBytes) {
        std::fprintf(stderr, "%s: status %d, %zu files, %ju bytes\n", name.c_str(), status, files,
                     bytes);
        return -1;
    }
    return ms;
}

std::string joined(const std::vector<double>& v) {
    std::string out;
    for (double x : v)
        out += (out.empty() ? "" : " ") + std::to_string(static_cast<int>(x + 0.5));
    return out;
}

// The download archive over the same link: a member of 10 albums x 100 pictures of 50 KB,
// 21 pictures a listing page (5 pages an album, with one picture more as well). Each run: a
// first run with a new archive, a first run with --no-archive, an update of the first
// folder with nothing new, then one with one new picture in every album (the host started
// again on its port with the 101st pictures). Medians of the runs; false when a run missed
// a picture.
bool archiveRuns(const std::string& getter, int runs) {
    const fs::path root = makeTemporaryFolder("pvget-archive-root");
    makeMember(root, "bench", 10, 100, pictureBytes);
    // The 101st picture of each album, kept aside until the host is to serve it.
    const fs::path extra = makeTemporaryFolder("pvget-archive-extra");
    makeMember(extra, "bench", 10, 1, pictureBytes);
    albumhost::HostOptions options = hostOptions(20, root);
    options.picturesPerPage = 21;
    auto host = std::make_unique<albumhost::AlbumHost>(options);
    if (!host->start()) {
        std::fprintf(stderr, "album host: %s\n", host->error().c_str());
        return false;
    }
    options.port = host->port();
    const auto serveNew = [&](bool withNew) {
        host.reset();
        for (int a = 1; a <= 10; ++a) {
            char album[32];
            std::snprintf(album, sizeof album, "album %02d", a);
            const fs::path to = root / "bench" / album / "0101.jpg";
            if (withNew)
                fs::copy_file(extra / "bench" / album / "0001.jpg", to);
            else
                fs::remove(to);
        }
        host = std::make_unique<albumhost::AlbumHost>(options);
        return host->start();
    };
    bool whole = true;
    const auto timed = [&](const fs::path& into, const fs::path& archive, std::size_t pictures,
                           const char* what) {
        std::vector<std::string> args{getter, "--quiet",    "--album-host", host->hostAndPort(),
                                      "-o",   into.string()};
        if (archive.empty())
            args.push_back("--no-archive");
        else
            args.insert(args.end(), {"--archive", archive.string()});
        args.push_back("bench");
        const Child c = runChild(args);
        const auto [files, bytes] = treeContents(into);
        if (c.status != 0 || files != pictures || bytes != pictures * pictureBytes) {
            std::fprintf(stderr, "%s: status %d, %zu files, %ju bytes\n", what, c.status, files,
                         bytes);
            whole = false;
        }
        return c.ms;
    };
    std::vector<double> first, without, nothing, oneNew;
    for (int r = 0; r < runs; ++r) {
        const fs::path records = makeTemporaryFolder("pvget-archive-records");
        const fs::path archive = records / "archive.sqlite3";
        const fs::path saved = makeTemporaryFolder("pvget-archive-saved");
        const fs::path plain = makeTemporaryFolder("pvget-archive-plain");
        // Each first before the other in turn: the host's page cache favours the second.
        if (r % 2 == 0) {
            first.push_back(timed(saved, archive, 1000, "first run"));
            without.push_back(timed(plain, {}, 1000, "first run, --no-archive"));
        } else {
            without.push_back(timed(plain, {}, 1000, "first run, --no-archive"));
            first.push_back(timed(saved, archive, 1000, "first run"));
        }
        nothing.push_back(timed(saved, archive, 1000, "update, nothing new"));
        if (!serveNew(true))
            return false;
        oneNew.push_back(timed(saved, archive, 1010, "update, one new an album"));
        if (!serveNew(false))
            return false;
        fs::remove_all(records);
        fs::remove_all(saved);
        fs::remove_all(plain);
    }
    host.reset();
    fs::remove_all(root);
    fs::remove_all(extra);
    const double f = median(first), w = median(without), n = median(nothing), o = median(oneNew);
    std::printf("download archive, round trip 20 ms: 10 albums x 100 pictures of %zu KB, "
                "5 listing pages each, median of %d runs\n",
                pictureBytes / 1024, runs);
    std::printf("  first run                    %6.0f ms (runs %s)\n", f, joined(first).c_str());
    std::printf("  first run, --no-archive      %6.0f ms (runs %s)\n", w, joined(without).c_str());
    std::printf("  update, nothing new          %6.0f ms (runs %s)\n", n, joined(nothing).c_str());
    std::printf("  update, one new an album     %6.0f ms (runs %s)\n", o, joined(oneNew).c_str());
    std::printf("  nothing new / first = %.3f (goal 0.1), one new / first = %.3f (goal 0.15), "
                "first / --no-archive = %.3f (goal 1.02)\n",
                n / f, o / f, f / w);
    std::fflush(stdout);
    return whole;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // The default archive of every picvora-get started here: never the user's own.
    const fs::path dataHome = makeTemporaryFolder("pvget-datahome");
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    if (argc > 2 && std::string(argv[2]) == "archive") {
        const bool whole = archiveRuns(PICVORA_GET, runs);
        fs::remove_all(dataHome);
        return whole ? 0 : 1;
    }
    for (const char* tool : {"curl", "aria2c"})
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
            std::fprintf(stderr, "%s not found\n", tool);
            return 1;
        }
    const std::string getter = PICVORA_GET;
    bool allWhole = true;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    pv::initialiseWeb();
    pv::createApplicationState();
    pv::MainWindow* window = pv::createMainWindow();

    const fs::path root = makeTemporaryFolder("pvget-root");
    makeMember(root, "bench", 10, 100, pictureBytes);
    albumhost::HostOptions options = hostOptions(20, root);
    options.picturesPerPage = 20; // five listing pages an album
    albumhost::AlbumHost host(options);
    if (!startHost(host))
        return 1;
    // The 1,000 picture addresses, as the album pages give them.
    const fs::path urls = root / "urls.txt";
    const fs::path curlConfig = root / "curl.txt";
    std::vector<std::string> addresses;
    for (const auto& album : host.albums("bench"))
        for (const auto& picture : album.pictures)
            addresses.push_back("http://" + host.hostAndPort() + picture.picturePath);

    pv::Settings pointed = pv::settings();
    pointed.albumHost = host.hostAndPort();
    pv::setSettings(pointed);
    window->userNameEdit->setText("bench");
    window->listAlbumsButton->click();
    const pv::ApplicationState& s = pv::appState();
    if (s.albumUrls.size() != 10) {
        std::fprintf(stderr, "the window listed %zu albums\n", s.albumUrls.size());
        return 1;
    }

    std::vector<double> ours, windows, curls, arias;
    for (int r = 0; r < runs; ++r) {
        const fs::path byWindow = makeTemporaryFolder("pvget-window");
        pv::CollectionRequest request =
            pv::collectionRequest("bench", pv::albumRecords(), byWindow.string());
        const auto t0 = Clock::now();
        pv::CollectionRun run(std::move(request));
        const pv::CollectionResult result = run.run();
        windows.push_back(millisecondsSince(t0));
        const auto [wFiles, wBytes] = treeContents(byWindow);
        if (result.totals.saved != 1000 || wFiles != addresses.size() ||
            wBytes != addresses.size() * pictureBytes) {
            std::fprintf(stderr, "window: %d saved, %zu files, %ju bytes\n", result.totals.saved,
                         wFiles, wBytes);
            allWhole = false;
        }
        fs::remove_all(byWindow);

        const fs::path byGetter = makeTemporaryFolder("pvget-getter");
        const Child c = runChild({getter, "--quiet", "--album-host", host.hostAndPort(), "-o",
                                  byGetter.string(), "bench"});
        const auto [files, bytes] = treeContents(byGetter);
        if (c.status != 0 || files != addresses.size() ||
            bytes != addresses.size() * pictureBytes) {
            std::fprintf(stderr, "picvora-get: status %d, %zu files, %ju bytes\n", c.status, files,
                         bytes);
            allWhole = false;
        }
        ours.push_back(c.ms);
        fs::remove_all(byGetter);

        const fs::path byCurl = makeTemporaryFolder("pvget-curl");
        {
            std::ofstream config(curlConfig);
            std::ofstream list(urls);
            for (std::size_t i = 0; i < addresses.size(); ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "%02zu-%04zu.jpg", i / 100 + 1, i % 100 + 1);
                config << "url = \"" << addresses[i] << "\"\noutput = \""
                       << (byCurl / name).string() << "\"\n";
                list << addresses[i] << "\n  out=" << name << "\n";
            }
        }
        curls.push_back(timedShell("curl",
                                   "curl -s --fail --parallel --parallel-max 10 -K '" +
                                       curlConfig.string() + "' >/dev/null 2>&1",
                                   byCurl, addresses.size()));
        fs::remove_all(byCurl);

        const fs::path byAria = makeTemporaryFolder("pvget-aria2");
        arias.push_back(timedShell("aria2c",
                                   "aria2c -j10 -q --allow-overwrite=true -d '" + byAria.string() +
                                       "' -i '" + urls.string() + "'",
                                   byAria, addresses.size()));
        fs::remove_all(byAria);
        allWhole = allWhole && curls.back() > 0 && arias.back() > 0;
    }
    host.stop();
    const double a = median(ours), w = median(windows), c = median(curls), g = median(arias);
    std::printf("round trip 20 ms: 10 albums x 100 pictures of %zu KB, median of %d runs\n",
                pictureBytes / 1024, runs);
    std::printf("  picvora-get                  %6.0f ms (runs %s)\n", a, joined(ours).c_str());
    std::printf("  the window's collection run  %6.0f ms (runs %s)\n", w, joined(windows).c_str());
    std::printf("  curl --parallel-max 10       %6.0f ms (runs %s)\n", c, joined(curls).c_str());
    std::printf("  aria2c -j10                  %6.0f ms (runs %s)\n", g, joined(arias).c_str());
    std::printf("  picvora-get / window = %.2f, picvora-get / curl = %.2f, "
                "picvora-get / aria2c = %.2f\n",
                a / w, a / c, a / g);
    std::fflush(stdout);
    fs::remove_all(root);

    // Peak memory: 20 albums of 1,000 pictures of 1 KB, no modelled round trip.
    const fs::path big = makeTemporaryFolder("pvget-big");
    makeMember(big, "many", 20, 1000, 1024);
    albumhost::AlbumHost bigHost(hostOptions(0, big));
    if (!startHost(bigHost))
        return 1;
    const fs::path into = makeTemporaryFolder("pvget-bigout");
    const Child m = runChild(
        {getter, "--quiet", "--album-host", bigHost.hostAndPort(), "-o", into.string(), "many"});
    const auto [files, bytes] = treeContents(into);
    std::printf("member of 20,000 pictures of 1 KB: %zu saved in %.0f ms, exit %d, peak resident "
                "%ld KB\n",
                files, m.ms, m.status, m.peakKb);
    allWhole = allWhole && m.status == 0 && files == 20000 && bytes == 20000u * 1024u;
    bigHost.stop();
    fs::remove_all(big);
    fs::remove_all(into);
    std::fflush(stdout);
    allWhole = archiveRuns(getter, runs) && allWhole;
    fs::remove_all(dataHome);
    std::_Exit(allWhole ? 0 : 1);
}
