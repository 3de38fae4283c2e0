#include "download/downloadrun.h"

#include "core/appstate.h"
#include "core/crew.h"
#include "core/settings.h"
#include "core/windowport.h"
#include "download/downloadarchive.h"
#include "download/filedigest.h"
#include "download/folderlock.h"
#include "download/freename.h"
#include "download/openpicture.h"
#include "web/httpget.h"
#include "web/retries.h"
#include "web/transferthreads.h"
#include "web/urlparts.h"

#include <sys/stat.h>

namespace pv {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

DownloadFigures downloadFigures(const DownloadCounts& counts, bool ended) {
    DownloadFigures f;
    f.saved = counts.saved;
    f.total = counts.total;
    f.alreadyThere = counts.alreadyThere;
    f.failed = counts.failed;
    f.deleted = counts.deleted;
    if (ended) {
        f.took = counts.elapsed;
    } else if (counts.handled() > 0 && counts.elapsed.count() > 0) {
        const double seconds = static_cast<double>(counts.elapsed.count()) / 1000.0;
        f.bytesPerSecond = static_cast<double>(counts.bytes) / seconds;
        const auto left = counts.elapsed * (counts.total - counts.handled()) / counts.handled();
        f.left = std::chrono::duration_cast<std::chrono::milliseconds>(left);
    }
    return f;
}

DownloadRun::DownloadRun(DownloadRequest request)
    : request_(std::move(request)), started_(Clock::now()),
      failedFlags_(request_.addresses.size(), 0) {
    if (request_.archive)
        archiveFolder_ = archiveFolderOf(request_.folder.string());
}

void DownloadRun::setStatusContext(Text prefix, const DownloadCounts& others) {
    statusPrefix_ = std::move(prefix);
    statusOthers_ = others;
}

Text DownloadRun::statusText(DownloadCounts counts, bool ended) const {
    counts.total += statusOthers_.total;
    counts.saved += statusOthers_.saved;
    counts.alreadyThere += statusOthers_.alreadyThere;
    counts.failed += statusOthers_.failed;
    counts.deleted += statusOthers_.deleted;
    counts.bytes += statusOthers_.bytes;
    counts.elapsed += statusOthers_.elapsed;
    return statusPrefix_ + downloadStatus(downloadFigures(counts, ended));
}

DownloadCounts DownloadRun::counts() const {
    DownloadCounts c;
    c.total = static_cast<int>(request_.addresses.size());
    c.saved = saved_.load();
    c.alreadyThere = alreadyThere_.load();
    c.failed = failed_.load();
    c.deleted = deleted_.load();
    c.bytes = bytes_.load();
    c.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
    return c;
}

void DownloadRun::stop() {
    stop_ = true;
    // A picture waiting to be tried again gives up at once; its try is not made.
    interruptRetryPauses();
}

void DownloadRun::maybeReportStatus() {
    if (!pacer_.due())
        return;
    WindowPort& port = windowPort();
    port.post([&port, text = statusText(counts(), false)] { port.setStatus(text); });
}

namespace {

// How long a commit waits for another run's turn in the same folder before it goes on
// without the lock (a name could then be taken twice, never a picture lost).
constexpr std::chrono::milliseconds folderLockWait{10000};

} // namespace

bool DownloadRun::skippedByArchive(const ArchiveKey& key) {
    const std::optional<ArchiveRow> row = request_.archive->lookup(key);
    if (!row)
        return false;
    const FileState file = fileStateAt(archiveFolder_ + row->fileNameUtf8);
    switch (archiveDecision(row, file, request_.skipDeleted)) {
    case ArchiveDecision::skip:
        alreadyThere_.fetch_add(1);
        return true;
    case ArchiveDecision::skipDeleted:
        deleted_.fetch_add(1);
        return true;
    case ArchiveDecision::fetch:
        break;
    }
    return false;
}

void DownloadRun::savePicture(std::size_t index) {
    const Text& address = request_.addresses[index];
    DownloadArchive* const archive = address.empty() ? nullptr : request_.archive;
    // The picture's row key, looked up before the request and recorded after the commit.
    const ArchiveKey key =
        archive ? ArchiveKey{archiveSiteOf(address), urlPath(address), archiveFolder_}
                : ArchiveKey{};
    // Without skipping identical pictures (the question answered 否) every picture is
    // fetched; what is saved is recorded all the same.
    if (archive && request_.skipIdentical && skippedByArchive(key))
        return;
    Committed outcome = Committed::failed;
    const auto picture =
        address.empty() ? nullptr : openPendingPicture(request_.folder, fileNameOf(address));
    if (picture) {
        const DownloadTimeouts timeouts = settings().downloadTimeouts;
        FetchLimits limits;
        limits.connect = timeouts.connect;
        limits.stallBytesPerSecond = stallBytesPerSecond;
        limits.stallTime = timeouts.stall;
        limits.onCallingThread = true; // the shift runs on a transfer thread (work)
        limits.cancel = &stop_;
        std::optional<Sha256> digest;
        if (archive)
            digest.emplace();
        // Every try starts with an empty file under the same reserved name.
        const TransferResult result = httpFetchTo(
            address,
            [&](const char* data, std::size_t size) {
                bytes_.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
                maybeReportStatus();
                if (digest)
                    digest->add(data, size);
                return picture->write(data, size);
            },
            [&] {
                if (digest)
                    digest->finish();
                picture->restart();
            },
            limits);
        if (result.ok && !stop_) {
            if (request_.skipIdentical) {
                // Another run's picture committed a moment ago counts as already there.
                const FolderLock lock(request_.folder.string(), folderLockWait);
                outcome = picture->commit(Identical::skip);
            } else {
                outcome = picture->commit(Identical::saveAnyway);
            }
        } else {
            picture->cancel();
        }
        // Recorded only now that the file is whole under its final name.
        if (archive && outcome != Committed::failed)
            recordSavedFile(*archive, key, picture->path(), digest->finish());
    }
    if (outcome == Committed::failed && stop_)
        return; // cut by the stop: neither saved nor failed
    switch (outcome) {
    case Committed::saved:
        saved_.fetch_add(1);
        break;
    case Committed::alreadyThere:
        alreadyThere_.fetch_add(1);
        break;
    case Committed::failed:
        failedFlags_[index] = 1;
        failed_.fetch_add(1);
        break;
    }
}

void DownloadRun::work() {
    const auto items = static_cast<std::int32_t>(request_.addresses.size());
    CrewShift shift;
    // The whole shift on one transfer thread: its kept-alive connections serve every
    // picture, and no picture pays two thread hand-offs.
    runTransferJob([&] {
        while (!stop_) {
            const int n = shift.take(items);
            if (n == 0)
                break;
            try {
                savePicture(static_cast<std::size_t>(n - 1));
            } catch (...) {
                // Out of memory: this picture is lost, the crew goes on.
                failedFlags_[static_cast<std::size_t>(n - 1)] = 1;
                failed_.fetch_add(1);
            }
            windowPort().advanceProgress();
            maybeReportStatus();
        }
    });
}

DownloadResult DownloadRun::run() {
    WindowPort& port = windowPort();
    acceptPendingPictures();
    port.setStatus(statusText(counts(), false));
    runCrew([this] { work(); });
    if (request_.archive)
        request_.archive->flush();

    DownloadResult result;
    result.counts = counts();
    result.stopped = stop_.load();
    result.notDownloaded = result.counts.total - result.counts.handled();
    for (std::size_t i = 0; i < failedFlags_.size(); ++i)
        if (failedFlags_[i])
            result.failedItems.push_back(i);
    port.setStatus(statusText(result.counts, true));
    return result;
}

int takenNameCount(const DownloadRequest& request) {
    int taken = 0;
    for (const Text& address : request.addresses) {
        const std::string name = gbkToUtf8(withoutControlBytes(fileNameOf(address)));
        struct stat entry;
        if (isUsableFileName(name) && ::lstat((request.folder / name).c_str(), &entry) == 0)
            ++taken;
    }
    return taken;
}

} // namespace pv
