/*
 * A table-driven test of CommandGuard against the main window. Constructing a guard for a command
 * must set the six controls to that command's "during" states and make mayStart false. At the end,
 * whether reached through finish() or through the guard's destruction, the controls take "after"
 * states that depend on whether the album combo box holds an item and on the photo count, and busy
 * is cleared. mayStart stays false until the guard is destroyed. The fixture maps an array of six
 * flags onto the six controls in a fixed order.
 */
#include "commands/commandguard.h"
#include "core/appstate.h"
#include "gallery/galleryscrollbar.h"
#include "support/windowfixture.h"
#include "ui/mainwindow.h"

#include <QComboBox>
#include <QPushButton>
#include <array>
#include <gtest/gtest.h>
#include <string>

namespace pv {
namespace {

// 按钮1, 按钮2, 按钮3, 按钮4, 按钮6, 纵向滚动条1.
using States = std::array<bool, 6>;

class CommandGuardTest : public test::WindowFixture {
protected:
    void SetUp() override { openWindow(); }
    // The order must match the States array: 按钮1 to 按钮4, 按钮6, then the gallery scroll bar.
    std::array<QWidget*, 6> controls() const {
        return {
            window->listAlbumsButton,  window->listPicturesButton, window->downloadSelectedButton,
            window->downloadAllButton, window->exitButton,         window->galleryScrollBar};
    }
    void set(const States& states) {
        for (std::size_t i = 0; i < states.size(); ++i)
            controls()[i]->setEnabled(states[i]);
    }
    States states() const {
        States s{};
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = controls()[i]->isEnabled();
        return s;
    }
};

// The window's table of command states, and the end reached by leaving the command's scope
// (an early return) as well as by finish().
TEST_F(CommandGuardTest, EachCommandDisablesAtItsStartAndSetsItsEndStates) {
    struct Case {
        const char* what;
        Command command;
        States before;
        bool albumFound; // 组合框1 has an item at the end
        int photoCount;  // at the end
        States during;
        States after;
    };
    // clang-format off
    const Case cases[] = {
        // what          command                before              albums photos during             after
        {"albums found", Command::listAlbums,   {1, 0, 1, 0, 1, 1}, true,  0, {0, 0, 0, 0, 1, 1}, {1, 1, 1, 0, 1, 1}},
        {"no albums",    Command::listAlbums,   {1, 1, 0, 1, 1, 0}, false, 0, {0, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0}},
        {"pictures",     Command::listPictures, {1, 1, 0, 0, 1, 1}, true,  3, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 0}},
        {"no pictures",  Command::listPictures, {1, 1, 1, 1, 1, 1}, true,  0, {0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 1, 0}},
        {"one picture",  Command::listPictures, {1, 1, 0, 0, 1, 1}, true,  1, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 0}},
        {"download",     Command::download,     {1, 1, 1, 1, 1, 0}, true,  5, {0, 0, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 0}},
    };
    // clang-format on
    for (const bool explicitFinish : {false, true}) {
        for (const Case& c : cases) {
            // Every case runs twice, once ending at scope exit and once through finish().
            SCOPED_TRACE(std::string(c.what) + (explicitFinish ? ", finish()" : ", scope end"));
            set(c.before);
            // The end conditions are reset so that each case sees only what it sets inside the
            // guard.
            window->albumCombo->clear();
            appState().photoCount = 0;
            {
                ASSERT_TRUE(CommandGuard::mayStart());
                CommandGuard guard(c.command);
                EXPECT_EQ(states(), c.during);
                EXPECT_FALSE(CommandGuard::mayStart());
                // busy is set inside the guard so that the check after scope end shows the guard
                // cleared it.
                appState().busy = 1;
                if (c.albumFound)
                    window->albumCombo->addItem("album", 1);
                // For example, "no pictures" ends with photo count 0, so 按钮3 and 按钮4 stay off,
                // while "one picture" turns them on.
                appState().photoCount = c.photoCount;
                if (explicitFinish) {
                    guard.finish();
                    EXPECT_EQ(states(), c.after);
                    EXPECT_FALSE(CommandGuard::mayStart()) << "held until the command returns";
                }
            }
            // In the finish() pass this also shows that the guard's destruction after finish()
            // leaves the "after" states unchanged.
            EXPECT_EQ(states(), c.after);
            EXPECT_EQ(appState().busy, 0);
            EXPECT_TRUE(CommandGuard::mayStart());
        }
    }
}

} // namespace
} // namespace pv
