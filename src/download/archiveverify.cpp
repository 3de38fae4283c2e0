/*
 * Asks the archive for every row under a folder, then looks up each recorded file on disk and
 * compares its SHA-256. Only files that are missing, not regular, unreadable or changed are
 * reported.
 */
#include "download/archiveverify.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pv {

VerifyReport verifyArchivedFiles(DownloadArchive& archive, const std::string& folderUtf8,
                                 const std::string& memberFolderUtf8) {
    std::string folder = archiveFolderOf(folderUtf8);
    if (!memberFolderUtf8.empty())
        folder = archiveFolderOf(folder + memberFolderUtf8);
    VerifyReport report;
    const std::vector<DownloadArchive::Entry> entries = archive.rowsUnder(folder);
    // This is read after rowsUnder, which writes queued rows first and returns nothing if writing
    // or reading fails.
    report.archiveFailed = !archive.usable();
    for (const DownloadArchive::Entry& entry : entries) {
        ++report.checked;
        const std::string path = entry.key.folderUtf8 + entry.row.fileNameUtf8;
        const FileState state = fileStateAt(path);
        VerifyFinding finding{path, VerifyFinding::Kind::missing};
        // Anything that is not a regular file keeps the missing kind.
        if (state.kind == FileState::Kind::regular) {
            const auto digest = sha256OfFile(path);
            if (!digest)
                finding.kind = VerifyFinding::Kind::unreadable;
            else if (*digest == entry.row.sha256)
                continue;
            else
                finding.kind = VerifyFinding::Kind::changed;
        }
        report.findings.push_back(std::move(finding));
    }
    return report;
}

} // namespace pv
