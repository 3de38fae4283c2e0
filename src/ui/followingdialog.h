// The dialog "关注的用户": the followed members in a table, and what can be done to them:
// "立即更新" (the member chosen, or every one followed when none is), "暂停"/"继续",
// "取消关注" (its pictures stay) and "打开文件夹". The update itself belongs to the
// command that opened the dialog; Esc while it runs stops it instead of closing.
#pragma once

#include "follow/followlist.h"

#include <QDialog>
#include <filesystem>
#include <functional>
#include <vector>

class QPushButton;
class QTableView;

namespace pv {

class FollowingModel;

class FollowingDialog : public QDialog {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const std::vector<FollowedMember>&)> update;
        std::function<void()> stop; // the update under way
        std::function<void(const std::filesystem::path&)> openFolder;
    };

    // `list` outlives the dialog.
    FollowingDialog(FollowList& list, Actions whatToDo, QWidget* parent = nullptr);

    // The rows read again from the list, the chosen member kept chosen.
    void reload();
    // While an update runs the buttons are disabled and Esc stops it.
    void setUpdating(bool updating);

    QTableView* table = nullptr;
    QPushButton* updateButton = nullptr;   // 立即更新
    QPushButton* pauseButton = nullptr;    // 暂停, or 继续 for a paused member
    QPushButton* unfollowButton = nullptr; // 取消关注
    QPushButton* openButton = nullptr;     // 打开文件夹
    FollowingModel* model = nullptr;
    Actions actions; // what the buttons ask of the command that opened the dialog

    void reject() override;

private:
    // The member of the chosen row, if any.
    const FollowedMember* chosen() const;
    void updateButtons();

    FollowList& list_;
    bool updating_ = false;
};

} // namespace pv
