// The followed members as the dialog "关注的用户" shows them: one row a member, with its
// site, folder, last check, the pictures that check saved, the next check and its state.
#pragma once

#include "follow/followlist.h"

#include <QAbstractTableModel>
#include <vector>

namespace pv {

class FollowingModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { member, site, folder, lastCheck, newPictures, nextCheck, state, columns };

    using QAbstractTableModel::QAbstractTableModel;

    // The rows from now on (the list's order: by site and name).
    void setMembers(std::vector<FollowedMember> members);
    const std::vector<FollowedMember>& members() const { return members_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<FollowedMember> members_;
};

} // namespace pv
