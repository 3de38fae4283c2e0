#include "albumhost/albumhost.h"
#include "app/startup.h"
#include "commands/downloadcommands.h"
#include "core/appstate.h"
#include "download/downloadrun.h"
#include "download/pendingpicture.h"
#include "download/scratchfolder.h"
#include "gallery/gallery.h"
#include "support/hostoptions.h"
#include "support/testsupport.h"
#include "ui/endsignals.h"
#include "ui/mainwindow.h"
#include "ui/qtwindowport.h"
#include "ui/usernameedit.h"

#include <QAbstractButton>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>

namespace pv {
namespace {

using Entries = std::map<std::string, std::string>;

// What the window showed when the folder picker or a message box came up.
struct Snapshot {
    QString text;
    int maximum = -1;
    int value = -1;
    bool buttonsEnabled = false; // 按钮2, 按钮3 and 按钮4 all enabled
    bool button1Enabled = false;
};

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        releaseApplicationState();
        createApplicationState();
        window = createMainWindow();
        QtWindowPort* port = mainWindowPort();
        port->messageBox = [this](const QString& t) { messages.push_back(snapshot(t)); };
        port->questionBox = [this](const QString& t) {
            questions.push_back(t);
            return questionAnswer;
        };
        port->folderPicker = [this] {
            pickerShown.push_back(snapshot({}));
            return QString::fromStdString(folderAnswer);
        };
        window->show();

        albumhost::HostOptions options = test::ownMembersHost();
        host = std::make_unique<albumhost::AlbumHost>(options);
        ASSERT_TRUE(host->start()) << host->error();
        folderAnswer = folder.text();
    }
    void TearDown() override {
        host.reset();
        setWindowPort(nullptr);
        delete window;
        releaseApplicationState();
        test::resetForTest();
    }

    Snapshot snapshot(const QString& text) const {
        return {text, window->progressBar->maximum(), window->progressBar->value(),
                window->listPicturesButton->isEnabled() &&
                    window->downloadSelectedButton->isEnabled() &&
                    window->downloadAllButton->isEnabled(),
                window->listAlbumsButton->isEnabled()};
    }

    // A listed album of `records` pictures shown in `cells` gallery cells, the buttons as
    // a listing leaves them.
    void listAlbum(int records, int cells) {
        albumhost::AlbumSpec wanted{"album", albumhost::numberedPictures(records, 64, 48), {}};
        host->addAlbum("tester", wanted);
        pictures = host->albums("tester").at(0).pictures;
        ApplicationState& s = appState();
        for (const auto& p : pictures)
            s.pictureUrls.push_back("http://" + host->hostAndPort() + p.picturePath);
        s.photoCount = cells;
        window->gallery()->build();
        for (QWidget* b : {window->listPicturesButton, window->downloadSelectedButton,
                           window->downloadAllButton})
            b->setEnabled(true);
    }
    QAbstractButton* cell(int i) const {
        return qobject_cast<QAbstractButton*>(
            appState().cellCheckBoxes.at(static_cast<std::size_t>(i - 1)).data());
    }
    std::string served(int i) const {
        return test::digest(
            host->contentAt(pictures.at(static_cast<std::size_t>(i - 1)).picturePath));
    }
    std::string fileOf(int i) const {
        return gbkToUtf8(pictures.at(static_cast<std::size_t>(i - 1)).fileName);
    }
    // Runs `step` on the window thread as soon as `count` pictures are in flight.
    void whenInFlight(std::size_t count, std::function<void()> step) {
        auto* timer = new QTimer(window);
        QObject::connect(timer, &QTimer::timeout, [timer, count, step] {
            if (pendingPictureCount() < count)
                return;
            timer->stop();
            step();
        });
        timer->start(5);
    }
    std::size_t countFiles() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path()))
            ++n;
        return n;
    }
    std::size_t listingRequests() const {
        std::size_t n = 0;
        for (const auto& r : host->requests())
            n += r.target.find("/pic/") == std::string::npos;
        return n;
    }

    MainWindow* window = nullptr;
    std::unique_ptr<albumhost::AlbumHost> host;
    std::vector<albumhost::PictureInfo> pictures;
    test::ScratchFolder folder;
    std::string folderAnswer;
    std::vector<Snapshot> messages;
    std::vector<Snapshot> pickerShown;
    QStringList questions;       // every question asked
    bool questionAnswer = false; // 否 unless a test says 是
};

TEST_F(CommandsTest, QueueOfThreeFillsTheBarBeforeTheMessage) {
    listAlbum(3, 3);
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);

    ASSERT_EQ(pickerShown.size(), 1u);
    EXPECT_EQ(pickerShown[0].maximum, 3);
    EXPECT_EQ(pickerShown[0].value, 0);
    EXPECT_FALSE(pickerShown[0].buttonsEnabled);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QString::fromUtf8("已成功下载3张图片。"));
    EXPECT_EQ(messages[0].maximum, 3);
    EXPECT_EQ(messages[0].value, 3);
    EXPECT_FALSE(messages[0].buttonsEnabled);
    // After the message.
    EXPECT_EQ(window->progressBar->value(), 0);
    EXPECT_TRUE(window->listPicturesButton->isEnabled());
    EXPECT_TRUE(window->downloadSelectedButton->isEnabled());
    EXPECT_TRUE(window->downloadAllButton->isEnabled());
    EXPECT_FALSE(appState().commandActive);
    EXPECT_EQ(folder.entries(),
              (Entries{{fileOf(1), served(1)}, {fileOf(2), served(2)}, {fileOf(3), served(3)}}));
}

TEST_F(CommandsTest, SelectedWithoutACheckedCell) {
    listAlbum(3, 3);
    QTest::mouseClick(window->downloadSelectedButton, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QString::fromUtf8("没有选中的图片！"));
    EXPECT_TRUE(messages[0].buttonsEnabled);
    EXPECT_TRUE(pickerShown.empty());
    EXPECT_TRUE(appState().downloadQueue.empty());
    EXPECT_TRUE(folder.entries().empty());
}

TEST_F(CommandsTest, NothingListedNothingToDownload) {
    for (QPushButton* b : {window->downloadSelectedButton, window->downloadAllButton}) {
        messages.clear();
        b->setEnabled(true);
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, QString::fromUtf8("没有可以下载的图片"));
    }
    EXPECT_TRUE(pickerShown.empty());
}

TEST_F(CommandsTest, SelectedSavesTheCheckedCellsWithARecord) {
    listAlbum(4, 5); // cell 5 has no picture record
    cell(1)->setChecked(true);
    cell(3)->setChecked(true);
    cell(5)->setChecked(true); // disabled, but a selection command may still check it
    QTest::mouseClick(window->downloadSelectedButton, Qt::LeftButton);
    EXPECT_EQ(appState().downloadQueue, (std::vector<std::int32_t>{1, 3}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QString::fromUtf8("已成功下载2张图片。"));
    EXPECT_EQ(messages[0].maximum, 2);
    EXPECT_EQ(folder.entries(), (Entries{{fileOf(1), served(1)}, {fileOf(3), served(3)}}));
}

TEST_F(CommandsTest, AllCheckedQueuesWhatDownloadAllQueues) {
    listAlbum(4, 4);
    for (int i = 1; i <= 4; ++i)
        cell(i)->setChecked(true);
    QTest::mouseClick(window->downloadSelectedButton, Qt::LeftButton);
    const auto selected = appState().downloadQueue;
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
    EXPECT_EQ(selected, appState().downloadQueue);
    EXPECT_EQ(selected, (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST_F(CommandsTest, PickerCancelled) {
    listAlbum(2, 2);
    folderAnswer.clear();
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QString::fromUtf8("没有选择保存路径！"));
    EXPECT_TRUE(window->listPicturesButton->isEnabled() &&
                window->downloadSelectedButton->isEnabled() &&
                window->downloadAllButton->isEnabled());
    EXPECT_EQ(window->progressBar->value(), 0);
    EXPECT_TRUE(host->requests().empty());
}

// While the crew runs the window keeps working, but nothing may start a listing, and
// changing a check box does not change what is being saved.
TEST_F(CommandsTest, NoListingDuringADownload) {
    listAlbum(2, 2);
    host->addFault({"/tester/album/1/pic/*", albumhost::Fault::delay, 400, {}});
    cell(1)->setChecked(true);
    cell(2)->setChecked(true);
    window->userNameEdit->setText("tester");
    bool ranDuringCrew = false;
    whenInFlight(2, [&] {
        ranDuringCrew = appState().crewRunning.load();
        cell(2)->setChecked(false);
        QTest::mouseClick(window->listAlbumsButton, Qt::LeftButton);
        QTest::keyClick(window->userNameEdit, Qt::Key_Return);
        window->refreshAction->trigger();
    });
    QTest::mouseClick(window->downloadSelectedButton, Qt::LeftButton);

    EXPECT_TRUE(ranDuringCrew);
    EXPECT_FALSE(cell(2)->isChecked());
    EXPECT_EQ(appState().downloadQueue, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(listingRequests(), 0u);
    EXPECT_TRUE(appState().albumUrls.empty());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, QString::fromUtf8("程序正忙，请稍后再刷新。"));
    EXPECT_EQ(messages[1].text, QString::fromUtf8("已成功下载2张图片。"));
    EXPECT_EQ(folder.entries(), (Entries{{fileOf(1), served(1)}, {fileOf(2), served(2)}}));
}

// A stop by Esc or by 停止下载 while a throttled download runs: the message's counts add up
// to the queue, and the folder holds exactly the pictures saved, whole.
class StopDuringADownload : public CommandsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StopDuringADownload, SavesOnlyWholePicturesAndCountsTheRest) {
    const bool byEsc = GetParam();
    listAlbum(14, 14);
    // Pictures 11 to 14 come slowly: the first ten are saved, then four are cut.
    for (int i = 11; i <= 14; ++i) {
        albumhost::FaultRule slow(pictures.at(static_cast<std::size_t>(i - 1)).picturePath,
                                  albumhost::Fault::delay, 20000);
        host->addFault(slow);
    }
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    bool stopShown = false;
    bool againShown = true;
    auto* timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        if (countFiles() < 10 || pendingPictureCount() < 4)
            return;
        timer->stop();
        stopShown =
            window->stopDownloadAction->isVisible() && window->downloadSeparator->isVisible();
        againShown = window->downloadFailedAction->isVisible();
        if (byEsc)
            QTest::keyClick(window, Qt::Key_Escape);
        else
            window->stopDownloadAction->trigger();
    });
    timer->start(5);
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    EXPECT_TRUE(stopShown);
    EXPECT_FALSE(againShown);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              QString::fromUtf8("已成功下载10张图片。\n已停止，4张图片没有下载。"));
    Entries want;
    for (int i = 1; i <= 10; ++i)
        want[fileOf(i)] = served(i);
    EXPECT_EQ(folder.entries(), want);
    EXPECT_FALSE(window->stopDownloadAction->isVisible());
    EXPECT_FALSE(window->downloadFailedAction->isVisible()); // nothing failed
    EXPECT_TRUE(window->statusLabel->text().startsWith(QString::fromUtf8("已保存 10/14 张，用时 ")))
        << window->statusLabel->text().toStdString();
    EXPECT_TRUE(window->downloadAllButton->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Ways, StopDuringADownload, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Esc" : "Menu"; });

// Esc while no download runs does nothing.
TEST_F(CommandsTest, EscWithoutADownload) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(messages.empty());
}

// 重新下载失败的图片 from the menu: offered after failures, into the same folder without a
// picker or a question; a listing of pictures ends the offer.
TEST_F(CommandsTest, FailedPicturesAgainFromTheMenu) {
    listAlbum(3, 3);
    albumhost::FaultRule busy(pictures[1].picturePath, albumhost::Fault::unavailable);
    busy.times = 3;
    busy.retryAfterSeconds = -1;
    host->addFault(busy);
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QString::fromUtf8("已成功下载2张图片。\n1张图片下载失败。"));
    EXPECT_TRUE(window->downloadFailedAction->isVisible());
    EXPECT_TRUE(window->downloadSeparator->isVisible());
    EXPECT_FALSE(window->stopDownloadAction->isVisible());

    window->downloadFailedAction->trigger();
    EXPECT_EQ(pickerShown.size(), 1u);
    EXPECT_TRUE(questions.isEmpty());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, QString::fromUtf8("已成功下载1张图片。"));
    EXPECT_EQ(messages[1].maximum, 1);
    EXPECT_FALSE(messages[1].buttonsEnabled);
    EXPECT_TRUE(window->downloadAllButton->isEnabled());
    EXPECT_EQ(folder.entries(),
              (Entries{{fileOf(1), served(1)}, {fileOf(2), served(2)}, {fileOf(3), served(3)}}));
    EXPECT_FALSE(window->downloadFailedAction->isVisible());
    EXPECT_FALSE(window->downloadSeparator->isVisible());

    // Failed again, then a new listing of pictures: no longer offered.
    host->addFault({pictures[2].picturePath, albumhost::Fault::notFound});
    folderAnswer = test::ScratchFolder().text() + "-gone";
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
    EXPECT_TRUE(window->downloadFailedAction->isVisible());
    forgetFailedPictures();
    EXPECT_FALSE(window->downloadFailedAction->isVisible());
}

int exitCode = -1;

// Closing while pictures are in flight, both ways a picture can be saved: unnamed files
// have nothing on disk until whole; the named way has a name and a temporary file each.
class ClosingDuringADownload : public CommandsTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        setUnnamedPictureFiles(true);
        CommandsTest::TearDown();
    }
};

TEST_P(ClosingDuringADownload, LeavesNoFile) {
    const bool unnamed = GetParam();
    setUnnamedPictureFiles(unnamed);
    listAlbum(3, 3);
    host->addFault({"/tester/album/1/pic/*", albumhost::Fault::delay, 800, {}});
    exitCode = -1;
    setProcessSeams({{}, [](int code) { exitCode = code; }, {}});
    std::size_t inFlight = 99;
    Entries afterClose{{"<not closed>", ""}};
    whenInFlight(3, [&] {
        inFlight = folder.entries().size();
        QTest::mouseClick(window->exitButton, Qt::LeftButton); // busy is 0: the program ends
        afterClose = folder.entries();
    });
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);

    EXPECT_EQ(inFlight, unnamed ? 0u : 6u);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(afterClose.empty());
    EXPECT_TRUE(folder.entries().empty()); // the workers that went on left nothing either
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosingDuringADownload, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Unnamed" : "Named"; });

// 按钮1 is disabled from the start of a download to its end, whichever way it ends.
TEST_F(CommandsTest, ListAlbumsIsDisabledForTheWholeDownload) {
    listAlbum(2, 2);
    host->addFault({"/tester/album/1/pic/*", albumhost::Fault::delay, 300, {}});
    bool button1InCrew = true;
    whenInFlight(2, [&] { button1InCrew = window->listAlbumsButton->isEnabled(); });
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
    ASSERT_EQ(pickerShown.size(), 1u);
    EXPECT_FALSE(pickerShown[0].button1Enabled);
    EXPECT_FALSE(button1InCrew);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0].button1Enabled);
    EXPECT_TRUE(window->listAlbumsButton->isEnabled());

    // Ended by a cancelled picker.
    folderAnswer.clear();
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, QString::fromUtf8("没有选择保存路径！"));
    EXPECT_FALSE(pickerShown[1].button1Enabled);
    EXPECT_TRUE(window->listAlbumsButton->isEnabled());
}

// A signal that asks the program to end, sent while pictures are in flight from a slow
// host: it ends as closing the window does, with code 0 and no file left behind, whichever
// way the pictures are saved.
class EndSignal : public CommandsTest,
                  public ::testing::WithParamInterface<std::tuple<int, bool>> {};

std::string signalledFolder;

void reportWhatIsLeft() {
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(signalledFolder))
        ++left;
    std::fprintf(stderr, "left behind: %zu\n", left);
}

TEST_P(EndSignal, EndsTheProgramAsClosingTheWindowDoes) {
    // A fresh process: a forked copy of this one would paint without Qt's helper threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto [signal, unnamed] = GetParam();
    listAlbum(3, 3);
    host->addFault({"/tester/album/1/pic/*", albumhost::Fault::delay, 3000, {}});
    EXPECT_EXIT(
        {
            setUnnamedPictureFiles(unnamed);
            signalledFolder = folder.text();
            std::at_quick_exit(reportWhatIsLeft); // after the program's own end steps
            installEndSignals();
            whenInFlight(3, [this, signal = signal] {
                std::fprintf(stderr, "files in flight: %zu\n", folder.entries().size());
                ::kill(::getpid(), signal);
            });
            QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
            std::fputs("the download ended on its own\n", stderr);
            std::_Exit(3);
        },
        // Unnamed: nothing on disk; named: a name and a temporary file each.
        ::testing::ExitedWithCode(0),
        unnamed ? "files in flight: 0.*left behind: 0" : "files in flight: 6.*left behind: 0");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal,
                         ::testing::Combine(::testing::Values(SIGTERM, SIGINT, SIGHUP),
                                            ::testing::Bool()),
                         [](const auto& p) {
                             return std::string(sigabbrev_np(std::get<0>(p.param))) +
                                    (std::get<1>(p.param) ? "_Unnamed" : "_Named");
                         });

} // namespace
} // namespace pv
