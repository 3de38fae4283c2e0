// The archive's word checked against the disk, without a request to any host: every file
// recorded under a folder is read again and its SHA-256 compared with the recorded one, so a
// damaged disk or a slip of the hand can be told from a complete collection.
#pragma once

#include "download/downloadarchive.h"

#include <string>
#include <vector>

namespace pv {

struct VerifyFinding {
    enum class Kind {
        missing, // no file of the recorded name (or something else than a file there)
        changed, // its bytes no longer have the recorded SHA-256
        unreadable,
    };
    std::string pathUtf8; // folder + recorded name
    Kind kind = Kind::missing;
};

struct VerifyReport {
    int checked = 0;                     // rows whose file was looked at
    std::vector<VerifyFinding> findings; // in the archive's order: by folder, then address
    bool archiveFailed = false;          // the rows could not be read: see the archive's problem
};

// Checks every row recorded in `folderUtf8` or below it; with `memberFolderUtf8` (a name of
// one folder entry), in folder/member/ and below only. A picture saved under several
// addresses is checked once per row.
VerifyReport verifyArchivedFiles(DownloadArchive& archive, const std::string& folderUtf8,
                                 const std::string& memberFolderUtf8 = {});

} // namespace pv
