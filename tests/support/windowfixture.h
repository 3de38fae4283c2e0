// The real main window offscreen on a fresh application state, its messages recorded; for
// the tests that drive the program as a user would. The test settings and the default
// process seams are put back after each test.
#pragma once

#include "albumhost/albumhost.h"
#include "core/appstate.h"
#include "ui/mainwindow.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace pv::test {

class WindowFixture : public ::testing::Test {
protected:
    // Starts `host` (when set) and points the program at it, then opens the window.
    void openWindow();
    void TearDown() override;

    // `text` typed into 编辑框1 and Enter pressed, as a user lists a member's albums.
    void enter(const std::string& text);
    // The items of the album drop-down list, in order.
    QStringList albumItems() const;

    std::unique_ptr<albumhost::AlbumHost> host;
    // A second album host beside `host` (which stands for the built-in one), for the tests
    // that point Picvora elsewhere; stopped once the window has gone.
    std::unique_ptr<albumhost::AlbumHost> other;
    MainWindow* window = nullptr;
    QStringList shown; // every message box's text, in order
    QStringList asked; // every question's text, in order; each answered 否
};

} // namespace pv::test
