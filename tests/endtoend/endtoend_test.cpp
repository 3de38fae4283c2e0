// The whole program driven as a user drives it: the real window offscreen, the album host
// with its demo member, a folder picked through the picker's seam.
#include "albumhost/albumhost.h"
#include "app/startup.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "gallery/cellcheckbox.h"
#include "support/testsupport.h"
#include "support/windowfixture.h"
#include "ui/mainwindow.h"
#include "ui/qtwindowport.h"
#include "ui/usernameedit.h"

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

namespace pv {
namespace {

namespace fs = std::filesystem;

// Maps each file directly in the folder, without descending, to its whole contents read as binary,
// so a test can compare a folder to an expected map in one check.
std::map<std::string, std::string> folderFiles(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// "0007.jpg" -> "0007(1).jpg"
std::string withCounter(const std::string& name, int k) {
    // The counter goes before the first dot, so "a.b.jpg" with 2 gives "a(2).b.jpg". A name with
    // no dot gets the counter at its end.
    const auto dot = name.find('.');
    const std::string counter = "(" + std::to_string(k) + ")";
    return dot == std::string::npos ? name + counter
                                    : name.substr(0, dot) + counter + name.substr(dot);
}

// Each test gets a host built from default options with port 0 and an open window. The picker
// answers with the fixture's temporary folder, so downloads land there without a dialog.
class EndToEnd : public test::WindowFixture {
protected:
    void SetUp() override {
        albumhost::HostOptions options;
        options.port = 0;
        host = std::make_unique<albumhost::AlbumHost>(options);
        openWindow();
        ASSERT_TRUE(folder.isValid());
        mainWindowPort()->folderPicker = [this] { return folder.path(); };
    }
    // Cells are counted from 1 while cellCheckBoxes starts at 0, so cell 3 is element 2.
    // qobject_cast gives null for a widget that is not a CellCheckBox.
    CellCheckBox* checkBox(int cell) {
        return qobject_cast<CellCheckBox*>(
            appState().cellCheckBoxes[static_cast<std::size_t>(cell - 1)].data());
    }
    void chooseFromPopupMenu(QWidget* at, QAction* item) {
        // A right click opens the window's pop-up menu and the item's centre is clicked. Events
        // are processed before returning so the action has taken effect.
        QTest::mouseClick(at, Qt::RightButton, {}, QPoint(5, 5));
        QMenu* menu = window->menu;
        ASSERT_TRUE(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QApplication::processEvents();
    }

    QTemporaryDir folder;
};

TEST_F(EndToEnd, ListCheckDownloadThenDownloadAllAgain) {
    // The user name, then Enter.
    window->userNameEdit->setFocus();
    QTest::keyClicks(window->userNameEdit, "demo");
    QTest::keyClick(window->userNameEdit, Qt::Key_Return);
    ASSERT_GT(window->albumCombo->count(), 0);
    EXPECT_TRUE(window->listPicturesButton->isEnabled());

    // The album in the drop-down, then 列出图片; the click returns once thumbnails are in.
    const auto albums = host->albums("demo");
    // The first album in the demo member's listing; its picture count drives every count below.
    const int item = 0;
    const auto& album = albums[item];
    window->albumCombo->setCurrentIndex(item);
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    const auto count = static_cast<int>(album.pictures.size());
    ASSERT_EQ(appState().photoCount, count);
    ASSERT_EQ(static_cast<int>(appState().cellCheckBoxes.size()), count);
    EXPECT_TRUE(window->downloadSelectedButton->isEnabled());

    // 全选 from the pop-up menu, then two cells unchecked by hand.
    chooseFromPopupMenu(checkBox(1), window->selectAllAction);
    for (int i = 1; i <= count; ++i)
        ASSERT_TRUE(checkBox(i)->isChecked()) << i;
    // Cells 2 and 5 are unchecked by clicks at (5,10), inside each box.
    const int unchecked[] = {2, 5};
    for (int cell : unchecked)
        QTest::mouseClick(checkBox(cell), Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_FALSE(checkBox(2)->isChecked());
    EXPECT_FALSE(checkBox(5)->isChecked());

    // 下载选中图片 into the folder.
    QTest::mouseClick(window->downloadSelectedButton, Qt::LeftButton);
    // The first download gives exactly one message, counting every picture but the two unchecked.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.back(), QString::fromUtf8("已成功下载%1张图片。").arg(count - 2));

    const fs::path dir = folder.path().toStdString();
    auto files = folderFiles(dir);
    std::map<std::string, std::string> expected;
    // The expected folder holds every picture except 2 and 5, keyed by its UTF-8 name, with the
    // bytes the host serves.
    for (int i = 1; i <= count; ++i) {
        if (i == 2 || i == 5)
            continue;
        const auto& p = album.pictures[static_cast<std::size_t>(i - 1)];
        expected[gbkToUtf8(p.fileName)] = host->contentAt(p.picturePath);
    }
    EXPECT_EQ(files, expected);

    // 下载该相册所有图片 into the same folder, answering 否 (the fixture's answer) to the
    // question about the names already taken: every checked picture again under "(1)".
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
    // The question counts the count-2 names already taken. With the fixture's 否, all count
    // pictures are saved again, and the ones already present get "(1)".
    EXPECT_EQ(asked, QStringList{QString::fromUtf8(
                                     "所选文件夹中已有%1个同名文件。\n是否跳过内容相同的图片？")
                                     .arg(count - 2)});
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.back(), QString::fromUtf8("已成功下载%1张图片。").arg(count));
    files = folderFiles(dir);
    for (int i = 1; i <= count; ++i) {
        const auto& p = album.pictures[static_cast<std::size_t>(i - 1)];
        const std::string name = gbkToUtf8(p.fileName);
        const std::string bytes = host->contentAt(p.picturePath);
        // Pictures 2 and 5 were not saved the first time, so now they take their plain names and
        // get no "(1)" copy.
        if (i == 2 || i == 5) {
            EXPECT_EQ(files[name], bytes) << name;
            EXPECT_EQ(files.count(withCounter(name, 1)), 0u) << name;
        } else {
            EXPECT_EQ(files[name], bytes) << name;
            EXPECT_EQ(files[withCounter(name, 1)], bytes) << name;
        }
    }
    // count plain names plus count-2 counter copies: with 10 pictures, 18 files.
    EXPECT_EQ(static_cast<int>(files.size()), 2 * count - 2);
    EXPECT_TRUE(window->listPicturesButton->isEnabled());
    // The progress bar returns to 0 once the download is done.
    EXPECT_EQ(window->progressBar->value(), 0);
}

// The album is found by its GBK name. Its pictures share file names, and each one must be saved
// under a name that is still free.
TEST_F(EndToEnd, RepeatedFileNamesAllArriveUnderFreeNames) {
    window->userNameEdit->setText("demo");
    QTest::mouseClick(window->listAlbumsButton, Qt::LeftButton);
    const auto albums = host->albums("demo");
    int item = -1;
    for (std::size_t i = 0; i < albums.size(); ++i)
        if (albums[i].name == utf8ToGbk("同名文件"))
            item = static_cast<int>(i);
    ASSERT_GE(item, 0);
    window->albumCombo->setCurrentIndex(item);
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);

    // Which of two same-named pictures gets the plain name depends on the workers, so
    // compare contents per name family.
    std::multimap<std::string, std::string> served; // file name -> bytes
    // A multimap, since several pictures carry the same file name.
    for (const auto& p : albums[static_cast<std::size_t>(item)].pictures)
        served.emplace(gbkToUtf8(p.fileName), host->contentAt(p.picturePath));
    const auto files = folderFiles(folder.path().toStdString());
    ASSERT_EQ(files.size(), served.size());
    std::multiset<std::string> want, got;
    for (const auto& [name, bytes] : served)
        want.insert(bytes);
    for (const auto& [name, bytes] : files) {
        got.insert(bytes);
        bool fromItsFamily = false;
        // A file belongs to a family when its bytes match a served picture and its name is that
        // picture's name, or that name with a counter from 1 up to the number of pictures, which
        // is enough for every duplicate.
        for (const auto& [servedName, servedBytes] : served)
            if (servedBytes == bytes)
                for (int k = 0; k <= static_cast<int>(served.size()); ++k)
                    fromItsFamily |= (k == 0 ? servedName : withCounter(servedName, k)) == name;
        EXPECT_TRUE(fromItsFamily) << name;
    }
    // Equal multisets of contents mean each picture arrived exactly once, whichever names it got.
    EXPECT_EQ(got, want);
}

} // namespace
} // namespace pv
