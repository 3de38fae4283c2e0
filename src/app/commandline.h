// The command line of picvora: [--album-host ADDRESS] [MEMBER-OR-ADDRESS], --help,
// --version. Read before any window exists, so that a mistake is told on the terminal.
#pragma once

#include "catalogue/albumlocation.h"
#include "core/text.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace pv {

class MainWindow;

struct CommandLine {
    enum class Outcome { run, help, version, error };
    Outcome outcome = Outcome::run;
    // help, version: what goes to stdout; error: the one line naming the problem.
    QString output;
    std::optional<AlbumHostAddress> albumHost;
    std::optional<Text> memberOrAddress; // GBK
};

// `arguments` as the process got them, the program's name first. Qt's own window options
// (-platform, -style, ...) are let through for the toolkit.
CommandLine readCommandLine(const QStringList& arguments);

// Before the window: the album host the command line names, for this run.
void applyCommandLine(const CommandLine& line);

// Once `window` shows: the member or address goes into 编辑框1 and is listed as Enter
// would list it.
void startFromCommandLine(MainWindow& window, const CommandLine& line);

} // namespace pv
