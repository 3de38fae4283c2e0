/*
 * Drives one freshly opened main window per test, because SetUp calls openWindow. The tests check
 * each control's parent, geometry, caption, enabled and visible state against a table, and the
 * canvas and highlight templates pixel by pixel. They also check the popup menu's order and
 * visibility, and that closing or refreshing is refused while `appState().busy` is set, with the
 * refusal read from the fixture's recorded message boxes. One test runs the real exit in a child
 * process. Another installs and removes Qt's Chinese translator.
 */
#include "app/startup.h"
#include "core/appstate.h"
#include "gallery/canvas.h"
#include "gallery/picturebutton.h"
#include "support/testsupport.h"
#include "support/windowfixture.h"
#include "ui/mainwindow.h"
#include "ui/qttexts.h"
#include "ui/qtwindowport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>

namespace pv {
namespace {

class MainWindowTest : public test::WindowFixture {
protected:
    void SetUp() override { openWindow(); }
    // findChild searches the whole tree below the window by objectName and yields nullptr when no
    // control has the name, which the loop asserts against before using the pointer.
    QWidget* control(const char* name) {
        return window->findChild<QWidget*>(QString::fromUtf8(name));
    }
};

// `parent` is the expected parent widget's objectName, and `geometry` is relative to that parent,
// as QWidget::geometry reports it.
struct ControlRow {
    const char* name;
    const char* parent;
    QRect geometry;
    const char* caption; // nullptr: no caption to check
    bool enabled;
    bool visible;
};

TEST_F(MainWindowTest, EveryControlInItsPlace) {
    const ControlRow rows[] = {
        {"分组框1", "窗口", {4, -3, 886, 658}, nullptr, true, true},
        {"透明标签1", "分组框1", {16, 16, 124, 22}, "输入百度用户名    ↓", true, true},
        {"编辑框1", "分组框1", {16, 38, 146, 20}, "", true, true},
        {"按钮1", "分组框1", {167, 19, 64, 40}, "列出相册", true, true},
        {"透明标签2", "分组框1", {237, 16, 169, 22}, "选择该用户相册名称        ↓", true, true},
        {"组合框1", "分组框1", {237, 38, 265, 20}, nullptr, true, true},
        {"按钮2", "分组框1", {516, 28, 64, 31}, "列出图片", false, true},
        {"按钮3", "分组框1", {586, 27, 114, 32}, "下载选中图片", false, true},
        {"按钮4", "分组框1", {708, 27, 116, 32}, "下载该相册所有图片", false, true},
        {"按钮6", "分组框1", {836, 27, 35, 32}, "退出", true, true},
        {"标签1", "分组框1", {668, 11, 216, 16}, nullptr, true, true},
        {"外形框1", "分组框1", {16, 69, 855, 545}, nullptr, true, true},
        {"外形框2", "外形框1", {2, 2, 835, 541}, nullptr, true, true},
        {"外形框3", "外形框2", {0, 0, 835, 541}, nullptr, true, true},
        {"图形按钮1", "外形框3", {166, 8, 162, 175}, nullptr, true, false},
        {"画板1", "外形框3", {8, 13, 150, 143}, nullptr, true, false},
        {"选择框1", "外形框3", {8, 156, 150, 20}, "照片名字", true, false},
        {"纵向滚动条1", "外形框1", {837, 2, 16, 541}, nullptr, false, true},
        {"进度条1", "分组框1", {16, 615, 855, 12}, nullptr, true, true},
        {"标签2", "分组框1", {508, 627, 400, 24}, nullptr, true, true},
        {"标签3", "分组框1", {16, 627, 480, 24}, "", true, true}, // the status line
    };
    for (const auto& r : rows) {
        // SCOPED_TRACE adds the control's name to every failure in this pass, so a table row can
        // be identified without a loop index.
        SCOPED_TRACE(r.name);
        QWidget* w = control(r.name);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromUtf8(r.parent));
        EXPECT_EQ(w->geometry(), r.geometry);
        EXPECT_EQ(w->isEnabled(), r.enabled);
        // isVisible is true only when the widget and all its ancestors are shown, so the three
        // rows under 外形框3 must read as hidden on a fresh window even though their frames are
        // visible.
        EXPECT_EQ(w->isVisible(), r.visible);
        // The caption is read from a button, label or line edit, whichever cast succeeds. Any
        // other kind of widget leaves `text` empty, so a caption can only be checked on one of
        // these three kinds.
        if (r.caption) {
            QString text;
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                text = b->text();
            else if (auto* l = qobject_cast<QLabel*>(w))
                text = l->text();
            else if (auto* e = qobject_cast<QLineEdit*>(w))
                text = e->text();
            EXPECT_EQ(text, QString::fromUtf8(r.caption));
        }
    }
    EXPECT_TRUE(window->linksLabel->text().startsWith(QString::fromUtf8("开源地址官方地址：")));
    EXPECT_TRUE(window->noticeLabel->text().startsWith(
        QString::fromUtf8("本软件使用了开源项目、本软件完全免费。更新地址")));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Picvora"));
    EXPECT_EQ(window->albumCombo->count(), 0);
    EXPECT_EQ(window->progressBar->value(), 0);
}

TEST_F(MainWindowTest, TemplatesAndHighlightPicture) {
    EXPECT_EQ(window->canvasTemplate->backgroundColour(), QColor(255, 255, 255));
    // The pen colour is compared through rgb(), which ignores alpha, while the background is
    // compared as a whole QColor.
    EXPECT_EQ(window->canvasTemplate->penColour().rgb(), QColor(192, 192, 192).rgb());
    EXPECT_EQ(window->highlight->transparentColour(), QColor(Qt::white));
    const QImage pic = PictureButton::highlightPicture();
    EXPECT_EQ(pic.size(), QSize(162, 175));
    const QRgb frame = qRgb(242, 193, 209);
    // The sampled pixels show a frame 6 pixels wide. Column 5 is still frame and (6, 6) is white.
    // On the far side (155, 168) is white and (156, 169) is frame, so the frame there covers
    // columns 156 to 161 of the 162.
    EXPECT_EQ(pic.pixel(0, 0), frame);
    EXPECT_EQ(pic.pixel(5, 87), frame);
    EXPECT_EQ(pic.pixel(161, 174), frame);
    EXPECT_EQ(pic.pixel(6, 6), qRgb(255, 255, 255));
    EXPECT_EQ(pic.pixel(155, 168), qRgb(255, 255, 255));
    EXPECT_EQ(pic.pixel(156, 169), frame);
}

// The window's items in their places; the download items after them, hidden until they
// apply.
TEST_F(MainWindowTest, PopupMenuItems) {
    // The menu is found by its objectName, not by a member pointer, so the name must stay as it
    // is.
    QMenu* menu = window->findChild<QMenu*>(QString::fromUtf8("选择"));
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 14);
    const char* texts[] = {"重新载入",
                           "",
                           "全选",
                           "全不选",
                           "反选",
                           "",
                           "刷新",
                           "",
                           "下载该用户所有相册",
                           "重新下载失败的图片",
                           "停止下载",
                           "",
                           "关注该用户",
                           "关注的用户…"};
    // Hidden on a fresh window are items 0 and 1 (reload and its separator), 7 to 10 (the
    // separator and the three download items) and 12, the follow item. Item 13 stays visible.
    const bool visible[] = {false, false, true,  true,  true, true,  true,
                            false, false, false, false, true, false, true};
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        // An empty string in `texts` marks a separator, so this check compares isSeparator with
        // whether the text is empty.
        EXPECT_EQ(items[i]->isSeparator(), texts[i][0] == '\0');
        if (!items[i]->isSeparator()) {
            EXPECT_EQ(items[i]->text(), QString::fromUtf8(texts[i]));
        }
        EXPECT_EQ(items[i]->isVisible(), visible[i]);
    }
    // These are pointer comparisons: the menu must hold the very actions the window exposes, not
    // copies with the same text.
    EXPECT_EQ(items[8], window->downloadCollectionAction);
    EXPECT_EQ(items[9], window->downloadFailedAction);
    EXPECT_EQ(items[10], window->stopDownloadAction);
    EXPECT_EQ(items[12], window->followAction);
    EXPECT_EQ(items[13], window->followingAction);
    EXPECT_FALSE(menu->isVisible());
}

// The exit seam writes the code here instead of ending the process. A value of -1 means the seam
// was never called.
int exitCode = -1;
void recordExit(int code) {
    exitCode = code;
}

TEST_F(MainWindowTest, CloseGuard) {
    setProcessSeams({{}, recordExit, {}});
    struct Case {
        const char* how;
        int busy;
    } cases[] = {{"close box", 1}, {"按钮6", 1}, {"close box", 0}, {"按钮6", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Both recorders are reset for each case, so a result left by an earlier case cannot
        // satisfy this one.
        exitCode = -1;
        shown.clear();
        appState().busy = c.busy;
        if (std::string(c.how) == "close box")
            window->close();
        else
            QTest::mouseClick(window->exitButton, Qt::LeftButton);
        if (c.busy) {
            EXPECT_EQ(shown, QStringList{QString::fromUtf8("程序正忙，请稍后再关闭。")});
            EXPECT_EQ(exitCode, -1);
            EXPECT_TRUE(window->isVisible());
        } else {
            EXPECT_TRUE(shown.isEmpty());
            EXPECT_EQ(exitCode, 0);
        }
    }
}

TEST_F(MainWindowTest, RefreshWhileBusyIsRefused) {
    appState().busy = 1;
    window->refreshAction->trigger();
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("程序正忙，请稍后再刷新。")});
}

// The real program: 按钮6 with nothing running ends the process with code 0, after the
// state was released exactly once.
TEST(ProgramEnd, QuitButtonEndsWithCodeZero) {
    // EXPECT_EXIT runs the block in a child process. Handlers registered with at_quick_exit run in
    // reverse order, so releaseApplicationState runs before the printer, which then finds no
    // state. The expected text can only appear if the click ends the process through
    // std::quick_exit. If it returns instead, "still running" and exit code 3 make the test fail.
    EXPECT_EXIT(
        {
            releaseApplicationState();
            createApplicationState();
            std::at_quick_exit([] {
                std::fputs(applicationStateExists() ? "state left\n" : "state released\n", stderr);
            });
            std::at_quick_exit(releaseApplicationState);
            MainWindow* w = createMainWindow();
            w->show();
            QTest::mouseClick(w->exitButton, Qt::LeftButton);
            std::fputs("still running\n", stderr);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "state released");
}

// Qt's own texts in Chinese beside the window's: the message box's one button and the
// folder picker, whatever language the test machine runs in.
TEST_F(MainWindowTest, QtsOwnTextsAreChinese) {
    // A null result means the translations could not be loaded, and the ASSERT stops the test
    // there.
    QTranslator* chinese = installQtChineseTexts(*QCoreApplication::instance());
    ASSERT_NE(chinese, nullptr) << "Qt's zh_CN translations are not installed";
    const auto box = QtWindowPort::makeMessageBox(window, "x");
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("提示"));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), QString::fromUtf8("确定"));
    QFileDialog picker(window);
    picker.setFileMode(QFileDialog::Directory);
    // The widget-based dialog is forced so that labelText comes from Qt's own strings, which the
    // translator replaces.
    picker.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(picker.labelText(QFileDialog::Reject), QString::fromUtf8("取消"));
    // Removing and deleting the translator puts back the untranslated texts, as the final "OK"
    // check shows. Without this, Chinese would stay installed for the tests that follow.
    QCoreApplication::removeTranslator(chinese);
    delete chinese;
    EXPECT_EQ(QtWindowPort::makeMessageBox(window, "x")->buttons().front()->text(), "OK");
}

} // namespace
} // namespace pv
