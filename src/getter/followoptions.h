// picvora-get's options for followed members: --follow, --unfollow, --pause, --resume,
// --following, --update [--all]. Added to the same parser as the others, read after it.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

namespace pv {

struct GetOptions;

struct FollowOptions {
    QCommandLineOption follow, unfollow, pause, resume, following, update, all;
};

// The options made and added to `parser`.
FollowOptions addFollowOptions(QCommandLineParser& parser);

// Whether one of them (--all aside) was given: the command line names no member then.
bool isFollowCommand(const QCommandLineParser& parser, const FollowOptions& follow);

// The follow options the parser found, copied into `options`. The problem (one line,
// without the program's name) when they do not go together with each other or with the
// other options read; empty when they do.
QString takeFollowOptions(const QCommandLineParser& parser, const FollowOptions& follow,
                          GetOptions& options);

} // namespace pv
