/*
 * Builds the text and the folder of the new-pictures notification and talks to the freedesktop
 * notification service over D-Bus. send first asks GetCapabilities, then Notify, and keeps the id
 * the service returns, the folder and whether actions are shown. awaitAnswer then runs a local
 * event loop until NoticeListener has stored an action or a closing for that id, or the time limit
 * passes. Every D-Bus wait runs a nested event loop, so the calling thread's events are still
 * served. The listener is connected in the constructor, before any call, and stores signals for
 * every id.
 */
#include "follow/newpicturesnotice.h"

#include "core/qtext.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <QVariantMap>
#include <algorithm>
#include <optional>

namespace pv {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
const QString openAction = QStringLiteral("open");
// A notification service that does not answer within this long counts as absent: the
// update has ended and must not hang on a desktop that is stuck.
constexpr int callTimeoutMs = 5000;

// Only positive counts count: a zero or negative count leaves the member out.
std::int64_t membersWithNews(const std::vector<NewPictures>& news) {
    return std::count_if(news.begin(), news.end(), [](const auto& n) { return n.count > 0; });
}

// The reply of `message` over `bus`, serving events while waiting; nothing on an error or
// after the time-out.
std::optional<QDBusMessage> callAndWait(QDBusConnection& bus, const QDBusMessage& message) {
    // A reply that does not come within callTimeoutMs finishes the call with an error reply, which
    // the type check below turns into nothing.
    QDBusPendingCall call = bus.asyncCall(message, callTimeoutMs);
    if (!call.isFinished()) {
        QDBusPendingCallWatcher watcher(call);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const QDBusMessage reply = call.reply();
    // No service and the time-out both give an error reply rather than a ReplyMessage.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply;
}

} // namespace

// Receives the service's signals. They are kept for whichever notification they name,
// since one can arrive before the reply that says which number is ours.
class NoticeListener : public QObject {
    Q_OBJECT
public:
    // The id and action key of every ActionInvoked signal, whatever notification it names;
    // closings holds the ids of closed ones.
    std::vector<std::pair<std::uint32_t, QString>> actions;
    std::vector<std::uint32_t> closings;
    // Set only while awaitAnswer waits, so a signal at any other time is only stored.
    QEventLoop* waiting = nullptr;

public slots:
    void actionInvoked(uint id, const QString& key) {
        actions.emplace_back(id, key);
        wake();
    }
    void notificationClosed(uint id, uint /*reason*/) {
        closings.push_back(id);
        wake();
    }

private:
    void wake() {
        if (waiting)
            waiting->quit();
    }
};

// Example: counts a 2, b 5, c 0 give 2 members and 7 pictures; a 0, b 3 give "b 有 3 张新图片". The
// find_if below cannot miss, since exactly one count is positive.
Text newPicturesText(const std::vector<NewPictures>& news) {
    const std::int64_t members = membersWithNews(news);
    if (members == 0)
        return {};
    if (members == 1) {
        const auto& one =
            *std::find_if(news.begin(), news.end(), [](const auto& n) { return n.count > 0; });
        return one.member + gbk(" 有 ") + decimal(one.count) + gbk(" 张新图片");
    }
    std::int64_t total = 0;
    for (const auto& n : news)
        total += std::max<std::int64_t>(n.count, 0);
    return decimal(members) + gbk(" 个关注的用户有 ") + decimal(total) + gbk(" 张新图片");
}

// Keeps the leading path parts that every member folder with new pictures shares, and the member
// with the most pictures; the strict > keeps the first one on a tie. Example: /p/a/x and /p/b/y
// give /p; /a/x and /b/y share only the root, so the folder of the member with most is opened.
std::filesystem::path folderToOpen(const std::vector<NewPictures>& news) {
    const NewPictures* most = nullptr;
    std::optional<std::filesystem::path> common;
    for (const auto& n : news) {
        if (n.count <= 0)
            continue;
        if (!most || n.count > most->count)
            most = &n;
        const auto folder = n.folder.lexically_normal();
        if (!common) {
            common = folder;
            continue;
        }
        // Paths are compared part by part, not as strings, so /p/ab and /p/abc share /p and not
        // /p/ab.
        std::filesystem::path shared;
        auto a = common->begin();
        auto b = folder.begin();
        for (; a != common->end() && b != folder.end() && *a == *b; ++a, ++b)
            shared /= *a;
        common = shared;
    }
    if (!most)
        return {};
    // "a/b/" normalises to "a/b/" with an empty last part: the folder itself.
    auto trimmed = [](std::filesystem::path p) {
        return p.has_filename() || p == p.root_path() ? p : p.parent_path();
    };
    const auto shared = trimmed(*common);
    // Empty means relative folders with no first part in common.
    if (shared.empty() || shared == shared.root_path())
        return trimmed(most->folder.lexically_normal());
    return shared;
}

void NewPicturesNotice::openWithFileManager(const std::filesystem::path& folder) {
    // Started detached: the file manager is not a child this process waits for; decodeName turns
    // the local 8-bit path into a QString.
    QProcess::startDetached(QStringLiteral("xdg-open"), {QFile::decodeName(folder.c_str())});
}

NewPicturesNotice::NewPicturesNotice(QDBusConnection bus, Opener opener)
    : bus_(std::move(bus)), opener_(std::move(opener)),
      listener_(std::make_unique<NoticeListener>()) {
    // Nothing is connected without a bus; send then returns false, and awaitAnswer reports
    // nothingSent.
    if (!bus_.isConnected())
        return;
    // Listening before anything is sent: the person may answer before the reply to Notify
    // is read.
    bus_.connect(service, objectPath, interfaceName, QStringLiteral("ActionInvoked"),
                 listener_.get(), SLOT(actionInvoked(uint, QString)));
    bus_.connect(service, objectPath, interfaceName, QStringLiteral("NotificationClosed"),
                 listener_.get(), SLOT(notificationClosed(uint, uint)));
}

NewPicturesNotice::~NewPicturesNotice() = default;

bool NewPicturesNotice::send(const std::vector<NewPictures>& news) {
    const Text text = newPicturesText(news);
    if (text.empty() || !bus_.isConnected())
        return false;
    const auto capabilities =
        callAndWait(bus_, QDBusMessage::createMethodCall(service, objectPath, interfaceName,
                                                         QStringLiteral("GetCapabilities")));
    if (!capabilities)
        return false;
    // True only when the first argument is a string list holding "actions"; without it no click
    // can come, and awaitAnswer returns noActions at once.
    actions_ = !capabilities->arguments().isEmpty() &&
               capabilities->arguments().first().toStringList().contains(QStringLiteral("actions"));

    QDBusMessage notify = QDBusMessage::createMethodCall(service, objectPath, interfaceName,
                                                         QStringLiteral("Notify"));
    // Notify's arguments in order: application name, 0 to replace none, icon, summary, an empty
    // body, the actions as key and label pairs, the hints, and -1 for the service's own expiry.
    notify << QStringLiteral("Picvora") << uint(0) << QStringLiteral("picvora") << toQString(text)
           << QString() << QStringList{openAction, toQString(gbk("打开文件夹"))}
           << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("org.picvora.Picvora")}}
           << int(-1);
    const auto reply = callAndWait(bus_, notify);
    if (!reply || reply->arguments().isEmpty())
        return false;
    // The number the listener's stored signals are matched against.
    id_ = reply->arguments().first().toUInt();
    // The folder is worked out now, since `news` is not kept.
    folder_ = folderToOpen(news);
    sent_ = true;
    return true;
}

NewPicturesNotice::Answer NewPicturesNotice::awaitAnswer(std::chrono::milliseconds limit) {
    if (!sent_)
        return Answer::nothingSent;
    if (!actions_)
        return Answer::noActions;
    // Actions are looked at before closings, so a notification that was both acted on and closed
    // counts as opened.
    auto answered = [this]() -> std::optional<Answer> {
        for (const auto& [id, key] : listener_->actions) {
            // "default" is a click on the notification itself, where a service offers it.
            if (id == id_ && (key == openAction || key == QStringLiteral("default")))
                return Answer::opened;
        }
        if (std::find(listener_->closings.begin(), listener_->closings.end(), id_) !=
            listener_->closings.end())
            return Answer::closed;
        return std::nullopt;
    };
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Signals that came during send are already stored, so the first test can succeed without any
    // wait; otherwise each signal quits the loop through wake and the test runs again, until the
    // timer's time-out leaves it inactive.
    timer.start(limit);
    listener_->waiting = &loop;
    while (!answered() && timer.isActive())
        loop.exec();
    listener_->waiting = nullptr;
    const auto answer = answered();
    // A second call therefore returns nothingSent.
    sent_ = false; // one answer per notification
    if (!answer)
        return Answer::noAnswer;
    // With no opener, opened is only reported.
    if (*answer == Answer::opened && opener_)
        opener_(folder_);
    return *answer;
}

} // namespace pv

#include "newpicturesnotice.moc"
