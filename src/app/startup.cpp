#include "app/startup.h"

#include "app/commandline.h"
#include "commands/commandguard.h"
#include "commands/downloadcollection.h"
#include "commands/downloadcommands.h"
#include "commands/followmembers.h"
#include "commands/listalbums.h"
#include "commands/listpictures.h"
#include "core/appstate.h"
#include "core/qtext.h"
#include "gallery/gallery.h"
#include "ui/endsignals.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"
#include "ui/qttexts.h"
#include "ui/qtwindowport.h"
#include "ui/usernameedit.h"
#include "web/webinit.h"

#include <QApplication>
#include <QShortcut>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace pv {

namespace {
std::unique_ptr<QtWindowPort> thePort;
} // namespace

QtWindowPort* mainWindowPort() {
    return thePort.get();
}

void windowCreatedStep(MainWindow& window) {
    window.setTemplateColours();
    compilePatternsAndCreateLock();
}

void closeGuard() {
    if (appState().busy) {
        windowPort().showMessage(gbk(messages::busyClose));
        return;
    }
    windowDestroyingStep();
}

void refreshGuard() {
    // A download or the first page of a listing does not set busy, but a refresh then would
    // pull the records from under it all the same.
    if (appState().busy || !CommandGuard::mayStart()) {
        windowPort().showMessage(gbk(messages::busyRefresh));
        return;
    }
    listPictures();
}

MainWindow* createMainWindow() {
    markWindowThread();
    auto* window = new MainWindow;
    thePort = std::make_unique<QtWindowPort>(window, window->progressBar, window->statusLabel);
    setWindowPort(thePort.get());
    windowCreatedStep(*window);

    QObject::connect(window, &MainWindow::closeRequested, [] { closeGuard(); });
    QObject::connect(window->exitButton, &QPushButton::clicked, [] { closeGuard(); });
    QObject::connect(window->listAlbumsButton, &QPushButton::clicked, [] { listAlbums(); });
    // Enter stands for 按钮1, and does nothing while it is disabled.
    QObject::connect(window->userNameEdit, &UserNameEdit::keyReleased, [window](int key) {
        if (key == 13 && window->listAlbumsButton->isEnabled())
            listAlbums();
    });
    QObject::connect(window->listPicturesButton, &QPushButton::clicked, [] { listPictures(); });
    QObject::connect(window->downloadSelectedButton, &QPushButton::clicked,
                     [] { downloadSelected(); });
    QObject::connect(window->downloadAllButton, &QPushButton::clicked, [] { downloadAll(); });
    QObject::connect(window->refreshAction, &QAction::triggered, [] { refreshGuard(); });
    QObject::connect(window->downloadFailedAction, &QAction::triggered,
                     [] { downloadFailedAgain(); });
    QObject::connect(window->stopDownloadAction, &QAction::triggered, [] { stopDownload(); });
    QObject::connect(window->downloadCollectionAction, &QAction::triggered,
                     [] { downloadCollection(); });
    QObject::connect(window->followAction, &QAction::triggered, [] { followListedMember(); });
    QObject::connect(window->followingAction, &QAction::triggered, [] { showFollowing(); });
    // Both menus offer their items as they stand when opened.
    QObject::connect(window->menu, &QMenu::aboutToShow, [] {
        updateDownloadMenuItems();
        updateFollowMenuItems();
    });
    QObject::connect(window->albumCombo, &QWidget::customContextMenuRequested,
                     [window](const QPoint& at) {
                         updateDownloadMenuItems();
                         updateFollowMenuItems();
                         if (window->downloadCollectionAction->isVisible())
                             window->albumMenu->popup(window->albumCombo->mapToGlobal(at));
                     });
    // Esc anywhere in the window stops a download; otherwise it does nothing.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, [] { stopDownload(); });
    return window;
}

int runProgram(int argc, char** argv) {
    // Read before anything starts: --help, --version and a mistake need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = readCommandLine(arguments);
    switch (line.outcome) {
    case CommandLine::Outcome::help:
    case CommandLine::Outcome::version:
        std::fputs(line.output.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Outcome::error:
        std::fprintf(stderr, "picvora: %s\n", line.output.toLocal8Bit().constData());
        return 2;
    case CommandLine::Outcome::run:
        break;
    }

    initialiseWeb(); // before any thread exists, the toolkit's own included
    QApplication app(argc, argv);
    installQtChineseTexts(app);
    createApplicationState();
    std::atexit(releaseApplicationState);
    std::at_quick_exit(releaseApplicationState);
    applyCommandLine(line);
    MainWindow* window = createMainWindow();
    installEndSignals();
    window->show();
    startFromCommandLine(*window, line);
    QApplication::exec();
    // The loop only ends through the close guard, which ends the process; should the
    // platform stop it some other way, end the same way.
    windowDestroyingStep();
    return 0;
}

} // namespace pv
