// The desktop notification after an update that saved pictures: one notification for all
// members, through org.freedesktop.Notifications on the session bus, with an action that
// opens the folder. Without a bus or a notification service nothing is shown and nothing
// is reported: the pictures are saved either way.
#pragma once

#include "core/text.h"

#include <QDBusConnection>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace pv {

// One member's share of an update's new pictures.
struct NewPictures {
    Text member; // GBK
    std::int64_t count = 0;
    std::filesystem::path folder; // the member's own folder, where its albums are
};

// "erin 有 3 张新图片" when one member has new pictures, "3 个关注的用户有 12 张新图片" when
// several have; members without any are left out; empty when no member has any.
Text newPicturesText(const std::vector<NewPictures>& news);

// What "打开文件夹" opens: the one member's folder; for several, the folder all of theirs
// lie in, or, when they share none below the root, the folder of the member with the most
// new pictures (the first of them on a tie). Empty when no member has new pictures.
std::filesystem::path folderToOpen(const std::vector<NewPictures>& news);

class NoticeListener;

class NewPicturesNotice {
public:
    using Opener = std::function<void(const std::filesystem::path& folder)>;
    // The desktop's file manager, through xdg-open, started apart from this process.
    static void openWithFileManager(const std::filesystem::path& folder);

    enum class Answer {
        nothingSent, // no bus, no service, nothing new: there is nothing to wait for
        noActions,   // the service shows no actions: nothing to wait for either
        opened,      // "打开文件夹" chosen: the folder was opened
        closed,      // dismissed, expired or replaced
        noAnswer     // still shown when the wait ended
    };

    // Notifications go over `bus` (the session bus in the programs, a private one in tests).
    explicit NewPicturesNotice(QDBusConnection bus, Opener opener = openWithFileManager);
    ~NewPicturesNotice();
    NewPicturesNotice(const NewPicturesNotice&) = delete;
    NewPicturesNotice& operator=(const NewPicturesNotice&) = delete;

    // Shows the notification of `news`; false, and not a word, when no member has new
    // pictures, the bus is not there or no service answers within a few seconds. Serves
    // the calling thread's events while it waits for the answer.
    bool send(const std::vector<NewPictures>& news);

    // Waits at most `limit` for what becomes of the notification sent, serving events:
    // the action opens the folder. Returns as soon as the notification is answered or
    // closed, and at once when there is nothing to wait for. A program about to end calls
    // this so that the action still works for a while after its work is done.
    Answer awaitAnswer(std::chrono::milliseconds limit);

private:
    QDBusConnection bus_;
    Opener opener_;
    std::unique_ptr<NoticeListener> listener_;
    bool sent_ = false;
    bool actions_ = false;
    std::uint32_t id_ = 0;
    std::filesystem::path folder_;
};

} // namespace pv
