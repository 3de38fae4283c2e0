#include "commands/windowarchive.h"

#include "download/downloadarchive.h"

#include <memory>

namespace pv {

namespace {

std::unique_ptr<DownloadArchive> opened;
Text openingProblem; // of the last try, while none is open

} // namespace

DownloadArchive* windowArchive() {
    if (!opened || !opened->usable()) {
        // A fault since the last download: the next one tries a new opening (a corrupt
        // file has been moved aside, a full disk may have room again).
        opened.reset();
        ArchiveOpening opening = DownloadArchive::open(defaultArchivePath());
        opened = std::move(opening.archive);
        openingProblem = opening.problem;
    }
    return opened.get();
}

void closeWindowArchive() {
    opened.reset();
    openingProblem.clear();
}

Text archiveProblemLines() {
    if (!opened)
        return openingProblem.empty() ? Text() : "\n" + openingProblem;
    return opened->usable() ? Text() : "\n" + opened->problem();
}

} // namespace pv
