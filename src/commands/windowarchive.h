// The download archive the window's commands share: opened at the first download that
// uses it and kept open for the rest of the run. The window always uses it: it has no
// option to go without, nor one to skip pictures deleted by hand.
#pragma once

#include "core/text.h"

namespace pv {

class DownloadArchive;

// Window thread. The archive, or null when it cannot be used; then, and whenever a fault
// has turned it off since, `problem` is the line to add to the closing message.
DownloadArchive* windowArchive();

// Window thread. Writes what is queued and closes the archive; the next download opens it
// anew (a test starting from a file of its own).
void closeWindowArchive();

// Window thread. "\n" and the line telling why the archive could not be used during the
// last download; empty when it could.
Text archiveProblemLines();

} // namespace pv
