/*
 * Makes the follow command options and registers them on the shared parser. After parsing, it
 * copies their values into GetOptions and checks that exactly one command is used, with no
 * conflicting option. addFollowOptions must run before the parse; isFollowCommand and
 * takeFollowOptions read the same FollowOptions afterwards.
 */
#include "getter/followoptions.h"

#include "getter/getoptions.h"

namespace pv {

FollowOptions addFollowOptions(QCommandLineParser& parser) {
    // Entries follow the declaration order of FollowOptions. The first four take the value named
    // by their third entry; following, update and all are flags.
    FollowOptions o{
        {"follow",
         QStringLiteral("关注这个用户：它的图片保存到 DIR/<用户>/<相册>/，并立即检查一次"),
         "MEMBER-OR-ADDRESS"},
        {"unfollow", QStringLiteral("不再关注这个用户（已保存的图片保留）"), "MEMBER"},
        {"pause", QStringLiteral("暂停检查这个关注的用户"), "MEMBER"},
        {"resume", QStringLiteral("继续检查这个暂停的用户"), "MEMBER"},
        {"following", QStringLiteral("列出关注的用户（与 --json 同用：一个 JSON 数组）")},
        {"update", QStringLiteral("检查每个到时间的关注用户，保存新图片")},
        {"all", QStringLiteral("与 --update 同用：现在检查每个关注的用户")},
    };
    parser.addOptions({o.follow, o.unfollow, o.pause, o.resume, o.following, o.update, o.all});
    return o;
}

// --all is left out because alone it is no command; takeFollowOptions rejects it without --update.
bool isFollowCommand(const QCommandLineParser& parser, const FollowOptions& follow) {
    for (const QCommandLineOption* o : {&follow.follow, &follow.unfollow, &follow.pause,
                                        &follow.resume, &follow.following, &follow.update})
        if (parser.isSet(*o))
            return true;
    return false;
}

QString takeFollowOptions(const QCommandLineParser& parser, const FollowOptions& follow,
                          GetOptions& options) {
    int commands = 0;
    // Counts each set value option and rejects a value that is empty once trimmed, e.g. --pause "
    // ". An unset option passes and leaves `into` as it was.
    const auto value = [&](const QCommandLineOption& option, QString& into) {
        if (!parser.isSet(option))
            return true;
        ++commands;
        into = parser.value(option).trimmed();
        return !into.isEmpty();
    };
    if (!value(follow.follow, options.follow))
        return QStringLiteral("--follow 的值是空的");
    if (!value(follow.unfollow, options.unfollow))
        return QStringLiteral("--unfollow 的值是空的");
    if (!value(follow.pause, options.pause))
        return QStringLiteral("--pause 的值是空的");
    if (!value(follow.resume, options.resume))
        return QStringLiteral("--resume 的值是空的");
    options.following = parser.isSet(follow.following);
    options.update = parser.isSet(follow.update);
    options.all = parser.isSet(follow.all);
    // Adds the two flag commands to the value commands counted so far: --follow a --update makes 2
    // and is refused below.
    commands += (options.following ? 1 : 0) + (options.update ? 1 : 0);
    if (options.all && !options.update)
        return QStringLiteral("--all 只能与 --update 同用");
    if (commands > 1)
        return QStringLiteral("--follow、--unfollow、--pause、--resume、--following 和 --update "
                              "只能用一个");
    // No follow command: nothing more to check, since --all alone was refused above.
    if (commands == 0)
        return {};
    // A follow command names its member through its own option, so a positional argument is extra.
    if (!options.memberOrAddress.isEmpty())
        return QStringLiteral("多余的参数 %1").arg(options.memberOrAddress);
    if (options.list || !options.albums.isEmpty() || options.verify || options.noArchive ||
        options.skipDeleted)
        return QStringLiteral("关注的用户不能与 --list、--album、--verify、--no-archive 或 "
                              "--skip-deleted 同用");
    // readGetOptions let --json pass with any follow command; here only --following keeps it.
    if (options.json && !options.following)
        return QStringLiteral("--json 只能与 --list 或 --following 同用");
    return {};
}

} // namespace pv
