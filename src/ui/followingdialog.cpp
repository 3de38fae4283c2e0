/*
 * Builds the follow table over a FollowingModel and wires four buttons. "立即更新" hands its members
 * to the opening command through actions. Pause, resume and unfollow change the FollowList
 * directly and then reload. reload refills the model from the list and selects again the member
 * that was chosen, because a model reset drops the selection. Every selection change, reload and
 * setUpdating call goes through updateButtons, which recomputes the enabled states and the pause
 * button's caption.
 */
#include "ui/followingdialog.h"

#include "follow/updaterun.h"
#include "ui/followingmodel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace pv {

FollowingDialog::FollowingDialog(FollowList& list, Actions whatToDo, QWidget* parent)
    : QDialog(parent), actions(std::move(whatToDo)), list_(list) {
    setObjectName(QStringLiteral("followingDialog"));
    setWindowTitle(QString::fromUtf8("关注的用户"));
    model = new FollowingModel(this);
    table = new QTableView(this);
    table->setObjectName(QStringLiteral("followingTable"));
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);

    const auto button = [this](const char* text, const char* name) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromUtf8(name));
        // Not auto-default, so a focused button does not take over the Enter key.
        b->setAutoDefault(false);
        return b;
    };
    updateButton = button("立即更新", "updateButton");
    pauseButton = button("暂停", "pauseButton");
    unfollowButton = button("取消关注", "unfollowButton");
    openButton = button("打开文件夹", "openButton");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {updateButton, pauseButton, unfollowButton, openButton})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addLayout(buttons);
    resize(820, 360);

    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateButtons(); });
    connect(updateButton, &QPushButton::clicked, this, [this] {
        // With a row chosen, only that member is sent. With none chosen, every member whose state
        // is following is sent. Nothing is sent when no member qualifies.
        std::vector<FollowedMember> members;
        if (const FollowedMember* one = chosen())
            members.push_back(*one);
        else
            for (const FollowedMember& m : model->members())
                if (m.schedule.state == FollowState::following)
                    members.push_back(m);
        if (!members.empty() && actions.update)
            actions.update(members);
    });
    connect(pauseButton, &QPushButton::clicked, this, [this] {
        const FollowedMember* m = chosen();
        if (!m)
            return;
        // One button toggles both ways: a paused member is resumed, any other is paused. Gone
        // members never get here, because updateButtons disables the button for them.
        if (m->schedule.state == FollowState::paused)
            list_.resume(m->site, m->member);
        else
            list_.pause(m->site, m->member);
        // The model holds its own copy of the members, so it must be refilled after any change to
        // the list.
        reload();
    });
    connect(unfollowButton, &QPushButton::clicked, this, [this] {
        if (const FollowedMember* m = chosen()) {
            list_.unfollow(m->site, m->member);
            reload();
        }
    });
    connect(openButton, &QPushButton::clicked, this, [this] {
        if (const FollowedMember* m = chosen(); m && actions.openFolder)
            actions.openFolder(memberFolderOf(*m));
    });
    reload();
}

const FollowedMember* FollowingDialog::chosen() const {
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    // The row is checked against rowCount, so a selection that outlived a reset never indexes past
    // the members.
    if (rows.isEmpty() || rows.front().row() >= model->rowCount())
        return nullptr;
    // The pointer is into the model's vector and is valid only until the next setMembers replaces
    // that vector.
    return &model->members()[static_cast<std::size_t>(rows.front().row())];
}

void FollowingDialog::reload() {
    // The chosen member is remembered by site and name, not by pointer or row, because setMembers
    // replaces the vector and rows may shift.
    std::optional<std::pair<FollowSite, Text>> was;
    if (const FollowedMember* m = chosen())
        was = std::pair{m->site, m->member};
    model->setMembers(list_.all());
    // If no row matches, for example after an unfollow, no row ends up selected.
    if (was)
        for (std::size_t i = 0; i < model->members().size(); ++i)
            if (model->members()[i].site == was->first && model->members()[i].member == was->second)
                table->selectRow(static_cast<int>(i));
    updateButtons();
}

void FollowingDialog::setUpdating(bool updating) {
    updating_ = updating;
    updateButtons();
}

void FollowingDialog::updateButtons() {
    const FollowedMember* m = chosen();
    // Needs only a non-empty table, not a chosen row, because with none chosen the update covers
    // every followed member.
    updateButton->setEnabled(!updating_ && model->rowCount() > 0);
    pauseButton->setText(
        QString::fromUtf8(m && m->schedule.state == FollowState::paused ? "继续" : "暂停"));
    pauseButton->setEnabled(!updating_ && m && m->schedule.state != FollowState::gone);
    unfollowButton->setEnabled(!updating_ && m);
    // Stays usable during an update, since opening a folder changes nothing.
    openButton->setEnabled(m != nullptr);
}

void FollowingDialog::reject() {
    // While updating, Esc does not close the dialog; it asks the command to stop. Once
    // setUpdating(false) has been called, Esc closes it normally.
    if (updating_) {
        if (actions.stop)
            actions.stop();
        return;
    }
    QDialog::reject();
}

} // namespace pv
