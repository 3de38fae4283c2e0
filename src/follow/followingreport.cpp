/*
 * Formats followed members for printing: one tab-separated GBK line each, or an indented JSON
 * array. Times show in the local zone in the lines and in UTC in the JSON. A member that is not
 * being followed gets no next check in either form.
 */
#include "follow/followingreport.h"

#include "core/qtext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <ctime>

namespace pv {

namespace {

bool hasNextCheck(const FollowedMember& m) {
    return m.schedule.state == FollowState::following;
}

// The calendar parts of `time` in UTC or in the local zone.
std::tm partsOf(FollowTime time, bool utc) {
    // The count is taken as seconds since the epoch, as time_t holds them.
    const std::time_t t = static_cast<std::time_t>(time.time_since_epoch().count());
    std::tm parts{};
    if (utc)
        gmtime_r(&t, &parts);
    else
        localtime_r(&t, &parts);
    return parts;
}

QJsonValue utcText(const std::optional<FollowTime>& time) {
    if (!time)
        return QJsonValue::Null;
    const std::tm parts = partsOf(*time, true);
    char text[64];
    // strftime gives 0 when the text does not fit; the 20-character UTC form fits the 64-byte
    // buffer.
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return QString::fromLatin1(text, static_cast<qsizetype>(n));
}

// The folder as the file system spells it (UTF-8 on this system), as program text.
Text folderText(const FollowedMember& m) {
    // The path's bytes are read as UTF-8 and turned into GBK.
    return utf8ToGbk(m.folder.string());
}

} // namespace

Text followStateText(FollowState state) {
    switch (state) {
    case FollowState::following:
        return gbk("关注中");
    case FollowState::paused:
        return gbk("已暂停");
    case FollowState::gone:
        return gbk("已不存在");
    }
    // Reached only for a value outside the three states: empty text.
    return {};
}

Text followSiteText(const FollowSite& site) {
    const bool ownPort =
        (site.scheme == "http" && site.port == 80) || (site.scheme == "https" && site.port == 443);
    Text text = site.scheme + "://" + site.host;
    if (!ownPort)
        text += ":" + decimal(site.port);
    return text;
}

Text followTimeText(const std::optional<FollowTime>& time) {
    if (!time)
        return "-";
    const std::tm parts = partsOf(*time, false);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return Text(text, n);
}

Text followingLine(const FollowedMember& m) {
    // A paused or gone member still has a stored nextCheck, but it is shown as none.
    const std::optional<FollowTime> next =
        hasNextCheck(m) ? std::optional<FollowTime>(m.schedule.nextCheck) : std::nullopt;
    return m.member + "\t" + followSiteText(m.site) + "\t" + folderText(m) + "\t" +
           followTimeText(m.lastCheck) + "\t" + decimal(m.savedByLastCheck) + "\t" +
           followTimeText(next) + "\t" + followStateText(m.schedule.state);
}

QByteArray followingJson(const std::vector<FollowedMember>& members) {
    QJsonArray array;
    for (const auto& m : members) {
        const std::optional<FollowTime> next =
            hasNextCheck(m) ? std::optional<FollowTime>(m.schedule.nextCheck) : std::nullopt;
        // Unlike the line form, the state here is followStateWord's word rather than the GBK text.
        array.append(QJsonObject{
            {"member", toQString(m.member)},
            {"site", toQString(followSiteText(m.site))},
            {"folder", toQString(folderText(m))},
            {"lastCheck", utcText(m.lastCheck)},
            {"newPictures", static_cast<qint64>(m.savedByLastCheck)},
            {"nextCheck", utcText(next)},
            {"state", QString::fromLatin1(followStateWord(m.schedule.state))},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace pv
