// One download: a list of picture addresses saved into a folder by the download crew, each
// under a name no other file has (or, when asked, not at all when a file of its name
// already holds its bytes). The window's commands and a program without a window drive the
// same run: a request in, a result out, progress and the status line through WindowPort.
#pragma once

#include "core/statustext.h"
#include "core/text.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace pv {

class DownloadArchive;
struct ArchiveKey;

// A picture's transfer stalls below this many bytes a second (for the settings'
// downloadTimeouts.stall).
inline constexpr long stallBytesPerSecond = 1024;

// How far a run has come; any thread may read it while the run goes on.
struct DownloadCounts {
    int total = 0;
    int saved = 0;
    int alreadyThere = 0;
    int failed = 0;
    std::int64_t bytes = 0; // picture bytes received, failed tries included
    std::chrono::milliseconds elapsed{0};
    int deleted = 0; // recorded as saved, deleted by hand since, and not fetched again
    int handled() const { return saved + alreadyThere + failed + deleted; }
};

// The status line's figures for `counts`: the rate and the time left (at the pace of the
// pictures handled so far) once a picture has been handled, the time taken once the run
// has ended.
DownloadFigures downloadFigures(const DownloadCounts& counts, bool ended);

struct DownloadRequest {
    std::vector<Text> addresses;  // full-size picture addresses, GBK; an empty one fails
    std::filesystem::path folder; // made by diskPath from the folder the user chose
    // A picture whose bytes a file of its name or counter names holds is not saved again.
    // The look for such a file and the commit of a new name hold the folder's lock, so
    // that two runs into one folder never save a picture twice.
    bool skipIdentical = false;
    // The download archive (not owned; it outlives the run), or none. With it and
    // skipIdentical, a picture whose row says its file is still there as it was saved costs
    // no request; every picture saved or found identical is recorded once its file is whole.
    DownloadArchive* archive = nullptr;
    // With an archive: a picture recorded whose file has gone is not fetched again.
    bool skipDeleted = false;
};

struct DownloadResult {
    DownloadCounts counts;
    bool stopped = false;
    // Pictures neither saved, already there nor failed: those a stop kept from finishing.
    int notDownloaded = 0;
    // Indexes into the request's addresses of the pictures that failed, in increasing order.
    std::vector<std::size_t> failedItems;
};

class DownloadRun {
public:
    explicit DownloadRun(DownloadRequest request);
    DownloadRun(const DownloadRun&) = delete;
    DownloadRun& operator=(const DownloadRun&) = delete;

    // Window thread (or the one thread of a program without a window). Runs the download
    // crew, serving the port's events meanwhile, and returns when every worker has
    // finished. The progress bar advances once per picture; the status line changes at
    // most five times a second, and once more at the end. Only one crew runs at a time.
    DownloadResult run();

    // Before run(), for a run that is one part of a larger command: the status line starts
    // with `prefix`, and its figures add `others` (the other parts' pictures and what they
    // have done so far) to the run's own.
    void setStatusContext(Text prefix, const DownloadCounts& others);

    // Any thread: no further picture starts, transfers under way are cut (within a second)
    // and leave no file.
    void stop();
    bool stopping() const { return stop_.load(); }

    DownloadCounts counts() const;
    const DownloadRequest& request() const { return request_; }

private:
    void work();
    void savePicture(std::size_t index);
    bool skippedByArchive(const ArchiveKey& key);
    void maybeReportStatus();
    Text statusText(DownloadCounts counts, bool ended) const;

    DownloadRequest request_;
    std::string archiveFolder_; // the folder as the archive's rows name it
    std::atomic<bool> stop_{false};
    std::atomic<int> saved_{0};
    std::atomic<int> alreadyThere_{0};
    std::atomic<int> failed_{0};
    std::atomic<int> deleted_{0};
    std::atomic<std::int64_t> bytes_{0};
    StatusPacer pacer_;
    Text statusPrefix_;
    DownloadCounts statusOthers_;
    const std::chrono::steady_clock::time_point started_; // when the run was made
    std::vector<char> failedFlags_; // one per address, each written by one worker only
};

// The names of the request's pictures that a file or folder entry already holds in its
// folder: when this is 1 or more, the user is asked whether identical pictures are skipped.
int takenNameCount(const DownloadRequest& request);

} // namespace pv
