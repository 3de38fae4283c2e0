// The smallest album there is, through the window: a member of one album of one picture.
// Each count here sits at the edge of a rule that enables a button ("an album is listed",
// "a picture is listed").
#include "albumhost/albumhost.h"
#include "app/startup.h"
#include "core/appstate.h"
#include "core/text.h"
#include "gallery/cellcheckbox.h"
#include "support/hostoptions.h"
#include "support/windowfixture.h"
#include "ui/mainwindow.h"
#include "ui/qtwindowport.h"
#include "ui/usernameedit.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

namespace pv {
namespace {

// Maps each file directly in the folder to its whole binary contents, so the folder can be
// compared to an exact expected map.
std::map<std::string, std::string> folderFiles(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// No setup of its own; the test builds the host before opening the window.
class SmallestAlbum : public test::WindowFixture {};

// A member with one album of one picture, only.jpg. Each step checks that a count of one still
// enables the buttons that need an album or a picture.
TEST_F(SmallestAlbum, OnePictureListedAndSavedWithEveryButtonBack) {
    host = std::make_unique<albumhost::AlbumHost>(test::ownMembersHost());
    host->addAlbum("one", {"独张", {albumhost::PictureSpec("only.jpg")}, {}});
    openWindow();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    mainWindowPort()->folderPicker = [&folder] { return folder.path(); };

    window->userNameEdit->setFocus();
    QTest::keyClicks(window->userNameEdit, "one");
    QTest::keyClick(window->userNameEdit, Qt::Key_Return);
    ASSERT_EQ(window->albumCombo->count(), 1);
    EXPECT_EQ(window->albumCombo->currentIndex(), 0);
    EXPECT_TRUE(window->listPicturesButton->isEnabled()) << "one album is an album";

    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    ASSERT_EQ(appState().photoCount, 1);
    ASSERT_EQ(appState().cellCheckBoxes.size(), 1u);
    EXPECT_TRUE(window->downloadSelectedButton->isEnabled()) << "one picture is a picture";
    EXPECT_TRUE(window->downloadAllButton->isEnabled());
    EXPECT_TRUE(window->listAlbumsButton->isEnabled());
    EXPECT_TRUE(shown.isEmpty());

    // The picture's record and served bytes, for comparing both saved copies.
    const auto picture = host->albums("one").at(0).pictures.at(0);
    const std::string bytes = host->contentAt(picture.picturePath);
    QTest::mouseClick(window->downloadAllButton, Qt::LeftButton);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("已成功下载1张图片。")});

    // The one cell checked, then 下载选中图片: the same picture under the counter.
    auto* box = qobject_cast<CellCheckBox*>(appState().cellCheckBoxes[0].data());
    ASSERT_NE(box, nullptr);
    // The one cell is checked directly, so 下载选中图片 has exactly one picture to save.
    box->setChecked(true);
    QTest::mouseClick(window->downloadSelectedButton, Qt::LeftButton);
    // One message per download, two in all.
    EXPECT_EQ(shown.size(), 2);
    // The second save of the same name takes the counter, so the folder holds exactly the plain
    // name and "(1)", with equal bytes.
    EXPECT_EQ(folderFiles(folder.path().toStdString()),
              (std::map<std::string, std::string>{{"only.jpg", bytes}, {"only(1).jpg", bytes}}));
    // After both downloads every button must be enabled again.
    for (QPushButton* b : {window->listAlbumsButton, window->listPicturesButton,
                           window->downloadSelectedButton, window->downloadAllButton})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
}

} // namespace
} // namespace pv
