/*
 * Builds the main window at fixed pixel positions, naming each widget after its form control, and
 * makes the instance reachable through mainWindow(). The hidden canvas, check box and highlight on
 * the first page are handed to a Gallery, together with the viewport, scroll bar, progress bar and
 * selection menu, and the Gallery draws the picture pages. The menu's download and follow actions
 * start hidden. The collection, follow and following actions are shared with the album combo's own
 * menu. Closing is left to whoever handles closeRequested.
 */
#include "ui/mainwindow.h"

#include "gallery/canvas.h"
#include "gallery/cellcheckbox.h"
#include "gallery/gallery.h"
#include "gallery/galleryscrollbar.h"
#include "gallery/pageframe.h"
#include "gallery/picturebutton.h"
#include "ui/usernameedit.h"

#include <QCloseEvent>

namespace pv {

namespace {

// The single window. It is set by the constructor and cleared only by that same instance's
// destructor.
MainWindow* theWindow = nullptr;

// Names and positions any widget in one step and returns it with its own type, so callers keep the
// specific pointer.
template <typename W> W* place(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QString::fromUtf8(name));
    w->setGeometry(x, y, width, height);
    return w;
}

QLabel* transparentLabel(QWidget* parent, const char* name, const char* text, int x, int y,
                         int width, int height) {
    auto* l = place(new QLabel(QString::fromUtf8(text), parent), name, x, y, width, height);
    // Translucent and not auto-filled, so the group box shows through behind the caption text.
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setAutoFillBackground(false);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption, int x, int y, int width,
                    int height, bool enabled) {
    auto* b = place(new QPushButton(QString::fromUtf8(caption), parent), name, x, y, width, height);
    // Buttons that need a listing first, 按钮2 to 按钮4, are created disabled.
    b->setEnabled(enabled);
    return b;
}

} // namespace

MainWindow* mainWindow() {
    return theWindow;
}

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    theWindow = this;
    setObjectName(QString::fromUtf8("窗口"));
    setWindowTitle(QStringLiteral("Picvora"));
    // Outer size 894 x 685 at 50,50; the client area holds 分组框1 at 4,-3 (886 x 658).
    setFixedSize(890, 655);
    move(50, 50);

    controlsGroup = place(new QGroupBox(this), "分组框1", 4, -3, 886, 658);
    controlsGroup->setFlat(false);

    userNameCaption =
        transparentLabel(controlsGroup, "透明标签1", "输入百度用户名    ↓", 16, 16, 124, 22);
    userNameEdit = place(new UserNameEdit(controlsGroup), "编辑框1", 16, 38, 146, 20);
    listAlbumsButton = button(controlsGroup, "按钮1", "列出相册", 167, 19, 64, 40, true);
    albumCaption = transparentLabel(controlsGroup, "透明标签2", "选择该用户相册名称        ↓", 237,
                                    16, 169, 22);
    albumCombo = place(new QComboBox(controlsGroup), "组合框1", 237, 38, 265, 20);
    albumCombo->setEditable(false);
    listPicturesButton = button(controlsGroup, "按钮2", "列出图片", 516, 28, 64, 31, false);
    downloadSelectedButton =
        button(controlsGroup, "按钮3", "下载选中图片", 586, 27, 114, 32, false);
    downloadAllButton =
        button(controlsGroup, "按钮4", "下载该相册所有图片", 708, 27, 116, 32, false);
    exitButton = button(controlsGroup, "按钮6", "退出", 836, 27, 35, 32, true);
    linksLabel = place(new QLabel(QString::fromUtf8("开源地址官方地址："), controlsGroup), "标签1",
                       668, 11, 216, 16);

    galleryFrame = place(new QFrame(controlsGroup), "外形框1", 16, 69, 855, 545);
    galleryFrame->setFrameShape(QFrame::StyledPanel);
    // The viewport is 835 wide at x 2 and ends at 837, where the 16-pixel scroll bar begins. That
    // leaves 2 pixels of frame at each side of the 855-wide frame.
    galleryViewport = place(new QFrame(galleryFrame), "外形框2", 2, 2, 835, 541);
    firstPageFrame = place(new PageFrame(galleryViewport), "外形框3", 0, 0, 835, 541);
    firstPageFrame->setAutoFillBackground(true);

    highlight = place(new PictureButton(firstPageFrame), "图形按钮1", 166, 8, 162, 175);
    highlight->setPicture(PictureButton::highlightPicture());
    highlight->hide();
    // The canvas (150 x 143 at 8,13) and the check box (150 x 20 at 8,156) outline one cell. Since
    // 13 + 143 = 156, the name sits directly under the picture.
    canvasTemplate = place(new Canvas(firstPageFrame), "画板1", 8, 13, 150, 143);
    canvasTemplate->hide();
    checkBoxTemplate = place(new CellCheckBox(QString::fromUtf8("照片名字"), firstPageFrame),
                             "选择框1", 8, 156, 150, 20);
    checkBoxTemplate->hide();

    galleryScrollBar = place(new GalleryScrollBar(galleryFrame), "纵向滚动条1", 837, 2, 16, 541);
    galleryScrollBar->setRange(0, 0); // nothing to scroll until a gallery is built
    galleryScrollBar->setEnabled(false);

    progressBar = place(new QProgressBar(controlsGroup), "进度条1", 16, 615, 855, 12);
    progressBar->setTextVisible(false);
    // A range of 0 to 1 at 0 draws an empty bar, whereas a 0 to 0 range would show Qt's busy
    // indicator.
    progressBar->setRange(0, 1);
    progressBar->setValue(0);

    noticeLabel =
        place(new QLabel(QString::fromUtf8("本软件使用了开源项目、本软件完全免费。更新地址"),
                         controlsGroup),
              "标签2", 508, 627, 400, 24);
    statusLabel = place(new QLabel(controlsGroup), "标签3", 16, 627, 480, 24);

    menu = new QMenu(this);
    menu->setObjectName(QString::fromUtf8("选择"));
    reloadAction = menu->addAction(QString::fromUtf8("重新载入"));
    reloadSeparator = menu->addSeparator();
    selectAllAction = menu->addAction(QString::fromUtf8("全选"));
    selectNoneAction = menu->addAction(QString::fromUtf8("全不选"));
    invertAction = menu->addAction(QString::fromUtf8("反选"));
    refreshSeparator = menu->addSeparator();
    refreshAction = menu->addAction(QString::fromUtf8("刷新"));
    downloadSeparator = menu->addSeparator();
    downloadCollectionAction = menu->addAction(QString::fromUtf8("下载该用户所有相册"));
    downloadFailedAction = menu->addAction(QString::fromUtf8("重新下载失败的图片"));
    stopDownloadAction = menu->addAction(QString::fromUtf8("停止下载"));
    followSeparator = menu->addSeparator();
    followAction = menu->addAction(QString::fromUtf8("关注该用户"));
    followingAction = menu->addAction(QString::fromUtf8("关注的用户…"));
    // Hidden at the start; the "关注的用户…" entry is left visible.
    for (QAction* a : {downloadSeparator, downloadCollectionAction, downloadFailedAction,
                       stopDownloadAction, followAction})
        a->setVisible(false);
    // 组合框1's own context menu offers the member's whole collection too, and following.
    albumMenu = new QMenu(this);
    // The same QAction objects sit in both menus, so hiding or disabling one changes it in both
    // places.
    albumMenu->addAction(downloadCollectionAction);
    albumMenu->addAction(followAction);
    albumMenu->addAction(followingAction);
    // The combo only emits customContextMenuRequested instead of showing its default menu.
    albumCombo->setContextMenuPolicy(Qt::CustomContextMenu);
    reloadAction->setVisible(false);
    reloadSeparator->setVisible(false);

    // Built last, once every widget it is handed exists.
    gallery_ = new Gallery({.viewport = galleryViewport,
                            .firstPage = firstPageFrame,
                            .canvasTemplate = canvasTemplate,
                            .checkBoxTemplate = checkBoxTemplate,
                            .highlight = highlight,
                            .scrollBar = galleryScrollBar,
                            .progressBar = progressBar,
                            .menu = menu,
                            .reloadAction = reloadAction,
                            .reloadSeparator = reloadSeparator,
                            .selectAllAction = selectAllAction,
                            .selectNoneAction = selectNoneAction,
                            .invertAction = invertAction},
                           this);
}

MainWindow::~MainWindow() {
    // Cleared only if this instance is the registered one.
    if (theWindow == this)
        theWindow = nullptr;
}

// Separate from the constructor. It sets a grey pen on white for the canvas template, a white
// background for the check box, and white as the highlight's transparent colour.
void MainWindow::setTemplateColours() {
    canvasTemplate->setPenColour(QColor(192, 192, 192));
    canvasTemplate->setBackgroundColour(QColor(255, 255, 255));
    QPalette pal = checkBoxTemplate->palette();
    pal.setColor(QPalette::Window, Qt::white);
    checkBoxTemplate->setPalette(pal);
    // Without auto-fill, the palette's Window colour would not be painted behind the check box.
    checkBoxTemplate->setAutoFillBackground(true);
    highlight->setTransparentColour(Qt::white);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The guard decides; the window itself never closes on its own.
    event->ignore();
    emit closeRequested();
}

} // namespace pv
