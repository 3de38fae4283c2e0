// The status line 标签3 through a listing of albums and of pictures from a slowed album
// host: the page being read, the thumbnails loaded, and what was found.
#include "albumhost/albumhost.h"
#include "app/startup.h"
#include "support/hostoptions.h"
#include "support/windowfixture.h"
#include "ui/mainwindow.h"
#include "ui/qtwindowport.h"
#include "ui/usernameedit.h"

#include <QTest>
#include <gtest/gtest.h>

namespace pv {
namespace {

// The window's own port, every status text kept as well.
class RecordingPort : public QtWindowPort {
public:
    using QtWindowPort::QtWindowPort;
    void setStatus(const Text& text) override {
        texts << QString::fromStdString(gbkToUtf8(text));
        QtWindowPort::setStatus(text);
    }
    QStringList texts;
};

class StatusLineTest : public test::WindowFixture {
protected:
    void SetUp() override {
        albumhost::HostOptions options = test::ownMembersHost();
        options.albumsPerPage = 2;
        options.picturesPerPage = 4;
        options.rttMs = 30;
        host = std::make_unique<albumhost::AlbumHost>(options);
        for (const char* name : {"甲", "乙", "丙", "丁", "戊"})
            host->addAlbum("five", {name, albumhost::numberedPictures(12, 64, 48), {}});
        openWindow();
        port = std::make_unique<RecordingPort>(window, window->progressBar, window->statusLabel);
        port->messageBox = [this](const QString& t) { shown << t; };
        setWindowPort(port.get());
    }
    void TearDown() override {
        setWindowPort(nullptr);
        WindowFixture::TearDown();
        port.reset();
    }
    std::unique_ptr<RecordingPort> port;
};

TEST_F(StatusLineTest, ListingAlbumsThenPictures) {
    EXPECT_TRUE(window->statusLabel->text().isEmpty());
    window->userNameEdit->setText("five");
    QTest::mouseClick(window->listAlbumsButton, Qt::LeftButton);
    ASSERT_GE(port->texts.size(), 3);
    EXPECT_EQ(port->texts.front(), QString::fromUtf8("正在读取相册列表第 1/3 页"));
    EXPECT_EQ(port->texts[port->texts.size() - 2], QString::fromUtf8("正在读取相册列表第 3/3 页"));
    EXPECT_EQ(port->texts.back(), QString::fromUtf8("共 5 个相册"));
    EXPECT_EQ(window->statusLabel->text(), QString::fromUtf8("共 5 个相册"));
    for (const QString& t : port->texts.mid(0, port->texts.size() - 1))
        EXPECT_TRUE(t.startsWith(QString::fromUtf8("正在读取相册列表第 "))) << t.toStdString();

    port->texts.clear();
    QTest::mouseClick(window->listPicturesButton, Qt::LeftButton);
    ASSERT_GE(port->texts.size(), 5);
    const QStringList& t = port->texts;
    EXPECT_EQ(t.front(), QString::fromUtf8("正在读取图片列表第 1/3 页"));
    const int firstThumbnails =
        static_cast<int>(t.indexOf(QString::fromUtf8("正在载入缩略图 0/12")));
    ASSERT_GT(firstThumbnails, 0) << t.join(" | ").toStdString();
    EXPECT_EQ(t[firstThumbnails - 1], QString::fromUtf8("正在读取图片列表第 3/3 页"));
    EXPECT_EQ(t[t.size() - 2], QString::fromUtf8("正在载入缩略图 12/12"));
    EXPECT_EQ(t.back(), QString::fromUtf8("共 12 张图片"));
    EXPECT_EQ(window->statusLabel->text(), QString::fromUtf8("共 12 张图片"));
    // Paced: the start and end of each part, and at most five a second between.
    EXPECT_LE(t.size(), 6 + 2 * 5);
}

} // namespace
} // namespace pv
