#include "commands/commandguard.h"

#include "core/appstate.h"
#include "gallery/galleryscrollbar.h"
#include "ui/mainwindow.h"

namespace pv {

namespace {

// The controls the table names, in the order they are disabled (the order decides where
// the keyboard focus goes when the focused one is disabled).
enum class Control {
    listAlbumsButton,
    listPicturesButton,
    downloadSelectedButton,
    downloadAllButton,
    exitButton,
    galleryScrollBar
};

static_assert(static_cast<std::size_t>(Control::galleryScrollBar) + 1 ==
              CommandGuard::controlCount);

QWidget* widget(MainWindow& w, Control c) {
    switch (c) {
    case Control::listAlbumsButton:
        return w.listAlbumsButton; // 按钮1
    case Control::listPicturesButton:
        return w.listPicturesButton; // 按钮2
    case Control::downloadSelectedButton:
        return w.downloadSelectedButton; // 按钮3
    case Control::downloadAllButton:
        return w.downloadAllButton; // 按钮4
    case Control::exitButton:
        return w.exitButton; // 按钮6
    case Control::galleryScrollBar:
        return w.galleryScrollBar; // 纵向滚动条1
    }
    return nullptr;
}

// A control's state when the command ends.
enum class End {
    keep,            // as the command left it (the gallery build sets the scroll bar)
    enable,          // enabled
    restore,         // as it was when the command started
    ifAlbumsFound,   // enabled when 组合框1 has an item, else disabled
    ifPicturesListed // enabled when photoCount is 1 or more, else disabled
};

struct Cell {
    bool disabledAtStart;
    End atEnd;
};
constexpr Cell held(End atEnd) {
    return {true, atEnd};
}
constexpr Cell untouched{false, End::keep};

// The window's table of command states. held(end): disabled when the command starts, `end`
// when it ends; untouched: neither. Beyond the window's table, every command holds 按钮1
// (and Enter in 编辑框1, which stands for it) so that nothing looks usable that would be
// refused, and listAlbums holds 按钮2 to 按钮4, which would do nothing meanwhile.
using Row = std::array<Cell, CommandGuard::controlCount>;
// clang-format off
constexpr std::array<Row, 3> table{{
    //                 按钮1               按钮2                      按钮3                         按钮4                         按钮6               纵向滚动条1
    /* listAlbums */   {held(End::enable), held(End::ifAlbumsFound), held(End::restore),          held(End::restore),          untouched,         untouched},
    /* listPictures */ {held(End::enable), held(End::enable),        held(End::ifPicturesListed), held(End::ifPicturesListed), held(End::enable), held(End::keep)},
    /* download */     {held(End::enable), held(End::enable),        held(End::enable),           held(End::enable),           untouched,         untouched},
}};
// clang-format on

const Row& rowOf(Command command) {
    return table[static_cast<std::size_t>(command)];
}

bool endsEnabled(End end, bool before, const MainWindow& w) {
    switch (end) {
    case End::enable:
        return true;
    case End::restore:
        return before;
    case End::ifAlbumsFound:
        return w.albumCombo->count() > 0;
    case End::ifPicturesListed:
        return applicationStateExists() && appState().photoCount >= 1;
    case End::keep:
        break;
    }
    return false;
}

} // namespace

bool CommandGuard::mayStart() {
    return !appState().commandActive;
}

CommandGuard::CommandGuard(Command command) : command_(command) {
    appState().commandActive = true;
    MainWindow* w = mainWindow();
    if (!w)
        return; // tests that run a command without a window
    const Row& row = rowOf(command_);
    for (std::size_t i = 0; i < row.size(); ++i) {
        QWidget* c = widget(*w, static_cast<Control>(i));
        before_[i] = {c, c->isEnabled()};
        if (row[i].disabledAtStart)
            c->setEnabled(false);
    }
}

void CommandGuard::finish() {
    if (finished_)
        return;
    finished_ = true;
    if (applicationStateExists())
        appState().busy = 0; // a command never leaves a listing marked as running
    MainWindow* w = mainWindow();
    if (!w)
        return;
    const Row& row = rowOf(command_);
    for (std::size_t i = 0; i < row.size(); ++i) {
        const auto& [control, wasEnabled] = before_[i];
        if (row[i].atEnd != End::keep && control)
            control->setEnabled(endsEnabled(row[i].atEnd, wasEnabled, *w));
    }
}

CommandGuard::~CommandGuard() {
    finish();
    if (applicationStateExists())
        appState().commandActive = false;
}

} // namespace pv
