// What picvora-get does once its command line is read: list a member's albums, or save the
// chosen ones as the window's "下载该用户所有相册" does, and say how it went.
#pragma once

#include "core/text.h"
#include "getter/getoptions.h"

#include <cstdio>
#include <string>

namespace pv {

struct CollectionResult;

// The exit codes.
enum ExitCode : int {
    exitDone = 0,        // nothing failed
    exitSomeFailed = 1,  // some pictures (or albums' listings) failed
    exitUsage = 2,       // the command line, or an album it names, is wrong
    exitUnreachable = 3, // nothing answered at the album host
    // A stop by signal exits with 128 + the signal's number: 130 (SIGINT), 143 (SIGTERM).
};

// The thread of main, QCoreApplication made, stop signals taken. Returns the exit code.
int runGet(const GetOptions& options);

// "已保存 {n} 张，已有 {e} 张，失败 {f} 张，{A} 个相册，用时 …": a run's summary line.
Text collectionSummaryLine(const CollectionResult& result);

// Any thread (the stop signals' taker): a saving under way stops as the window's stop
// stops it; before the saving has started the program ends at once, having written nothing.
void stopGet();

// One line (GBK) on `out`, converted as everything picvora-get prints.
void printLine(std::FILE* out, const Text& gbkLine);
// "picvora-get: " and the problem, on stderr.
void printProblem(const Text& gbkLine);
// The album host --album-host names, made the run's; false, the problem told, when the value
// is not one. True without the option.
bool takeAlbumHost(const GetOptions& options);
// The download archive's file: --archive FILE, or the default one.
std::string archivePath(const GetOptions& options);

} // namespace pv
