/*
 * Presents the followed members as a read-only table model. setMembers swaps the whole vector
 * inside a model reset, so views drop their rows and selections at once. data turns each member's
 * fields into display text through the follow helpers. The only other role it answers is right
 * alignment for the new-pictures column.
 */
#include "ui/followingmodel.h"

#include "core/qtext.h"
#include "follow/followingreport.h"

namespace pv {

void FollowingModel::setMembers(std::vector<FollowedMember> members) {
    beginResetModel();
    members_ = std::move(members);
    endResetModel();
}

int FollowingModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(members_.size());
}

int FollowingModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Column::columns;
}

QVariant FollowingModel::data(const QModelIndex& index, int role) const {
    // rowCount() with no parent is the member count, so an index left over from a larger list
    // returns an empty value.
    if (!index.isValid() || index.row() >= rowCount() ||
        (role != Qt::DisplayRole && role != Qt::TextAlignmentRole))
        return {};
    if (role == Qt::TextAlignmentRole)
        return index.column() == Column::newPictures ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                     : QVariant();
    const FollowedMember& m = members_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
    case Column::member:
        return toQString(m.member);
    case Column::site:
        return toQString(followSiteText(m.site));
    case Column::folder:
        return QString::fromStdString(m.folder.string());
    case Column::lastCheck:
        return toQString(followTimeText(m.lastCheck));
    case Column::newPictures:
        return QString::number(m.savedByLastCheck);
    case Column::nextCheck:
        // The next check is shown only for members in the following state; paused and other states
        // pass no time to followTimeText.
        return toQString(followTimeText(m.schedule.state == FollowState::following
                                            ? std::optional(m.schedule.nextCheck)
                                            : std::nullopt));
    case Column::state:
        return toQString(followStateText(m.schedule.state));
    default:
        return {};
    }
}

QVariant FollowingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The titles follow the Column order. columns is 7, the title count, so the bounds check keeps
    // section inside the array.
    static const char* const titles[] = {"用户",   "网站",     "文件夹", "上次检查",
                                         "新图片", "下次检查", "状态"};
    if (section < 0 || section >= Column::columns)
        return {};
    return QString::fromUtf8(titles[section]);
}

} // namespace pv
