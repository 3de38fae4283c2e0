// The window 窗口 with every control in its place. Controls are found by their form names
// (objectName); the commands behind them are connected in startup.cpp.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

namespace pv {

class Canvas;
class CellCheckBox;
class Gallery;
class GalleryScrollBar;
class PageFrame;
class PictureButton;
class UserNameEdit;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window-created step's widget half: the templates' colours.
    void setTemplateColours();

    // The thumbnail gallery over 外形框2, 外形框3, the templates and the pop-up menu.
    Gallery* gallery() const { return gallery_; }

    QGroupBox* controlsGroup = nullptr;            // 分组框1
    QLabel* userNameCaption = nullptr;             // 透明标签1
    UserNameEdit* userNameEdit = nullptr;          // 编辑框1
    QPushButton* listAlbumsButton = nullptr;       // 按钮1 列出相册
    QLabel* albumCaption = nullptr;                // 透明标签2
    QComboBox* albumCombo = nullptr;               // 组合框1
    QPushButton* listPicturesButton = nullptr;     // 按钮2 列出图片
    QPushButton* downloadSelectedButton = nullptr; // 按钮3 下载选中图片
    QPushButton* downloadAllButton = nullptr;      // 按钮4 下载该相册所有图片
    QPushButton* exitButton = nullptr;             // 按钮6 退出
    QLabel* linksLabel = nullptr;                  // 标签1
    QFrame* galleryFrame = nullptr;                // 外形框1
    QFrame* galleryViewport = nullptr;             // 外形框2, the viewport
    PageFrame* firstPageFrame = nullptr;           // 外形框3, page frame 0
    PictureButton* highlight = nullptr;            // 图形按钮1, the highlight
    Canvas* canvasTemplate = nullptr;              // 画板1, template of a cell's canvas
    CellCheckBox* checkBoxTemplate = nullptr;      // 选择框1, template of a cell's check box
    GalleryScrollBar* galleryScrollBar = nullptr;  // 纵向滚动条1
    QProgressBar* progressBar = nullptr;           // 进度条1
    QLabel* noticeLabel = nullptr;                 // 标签2
    QLabel* statusLabel = nullptr;                 // 标签3, what the window is doing

    QMenu* menu = nullptr;           // 选择, only ever shown as the gallery's pop-up menu
    QAction* reloadAction = nullptr; // 重新载入
    QAction* reloadSeparator = nullptr;
    QAction* selectAllAction = nullptr;  // 全选
    QAction* selectNoneAction = nullptr; // 全不选
    QAction* invertAction = nullptr;     // 反选
    QAction* refreshSeparator = nullptr;
    QAction* refreshAction = nullptr; // 刷新
    // After 刷新, each shown only while it applies (commands/downloadcommands.cpp).
    QAction* downloadSeparator = nullptr;
    QAction* downloadCollectionAction = nullptr; // 下载该用户所有相册, also in albumMenu
    QAction* downloadFailedAction = nullptr;     // 重新下载失败的图片
    QAction* stopDownloadAction = nullptr;       // 停止下载
    QMenu* albumMenu = nullptr; // 组合框1's context menu, shown while its item is offered
    // After the download items, in both menus: follow the listed member, and the dialog of
    // the followed members (always offered).
    QAction* followSeparator = nullptr;
    QAction* followAction = nullptr;    // 关注该用户
    QAction* followingAction = nullptr; // 关注的用户…

signals:
    // The close box was pressed; the close guard decides (see startup.cpp).
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Gallery* gallery_ = nullptr;
};

// The one main window of the run, or nullptr before it exists.
MainWindow* mainWindow();

} // namespace pv
