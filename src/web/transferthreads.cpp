#include "web/transferthreads.h"

#include "core/settings.h"
#include "web/webinit.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace pv {

namespace {

// An idle thread waits in its own slot, so that work goes to the thread that finished
// last: its connections are the ones most likely still open, and the threads at the bottom
// of the stack are left to time out.
struct Job {
    std::function<void()> work;
    std::function<void()> then;
};

struct Slot {
    std::condition_variable wake;
    Job job;
};

struct Pool {
    std::mutex mutex;
    std::vector<Slot*> idle; // the most recently idle last
    std::size_t threads = 0; // threads alive
};

Pool& pool() {
    // Never freed: its threads may outlive static destruction.
    static Pool* p = [] {
        auto* made = new Pool;
        // A shorter idle time in the settings takes effect at once.
        whenSettingsChange([made] {
            std::lock_guard lock(made->mutex);
            for (Slot* slot : made->idle)
                slot->wake.notify_one();
        });
        return made;
    }();
    return *p;
}

// Host names looked up once, and TLS sessions agreed once, serve every handle of the
// process: a session one transfer thread agreed with a host can be resumed by the others
// rather than each making its own full handshake.
class DnsShare {
public:
    DnsShare() : share_(curl_share_init()) {
        if (!share_)
            return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &DnsShare::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &DnsShare::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    CURLSH* get() const { return share_; }

private:
    // One lock per kind of data (libcurl asks for the share's own lock too), so that no
    // kind's lock is ever taken while another kind holds the same mutex.
    std::mutex& mutexFor(curl_lock_data data) {
        const auto i = static_cast<std::size_t>(data);
        return locks_[i < locks_.size() ? i : 0];
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<DnsShare*>(self)->mutexFor(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<DnsShare*>(self)->mutexFor(data).unlock();
    }

    CURLSH* share_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

CURLSH* dnsShare() {
    static DnsShare* share = new DnsShare; // handles of threads still running use it at exit
    return share->get();
}

void runQuietly(std::function<void()>& f) {
    try {
        if (f)
            f();
    } catch (...) {
        // A job reports through what it captured; nothing crosses the thread.
    }
    f = nullptr; // what it captured is released outside the lock
}

void transferThread(Job job) {
    Pool& p = pool();
    Slot slot;
    for (;;) {
        runQuietly(job.work);
        std::unique_lock lock(p.mutex);
        p.idle.push_back(&slot);
        if (job.then) {
            lock.unlock();
            runQuietly(job.then);
            lock.lock();
        }
        const auto idleSince = std::chrono::steady_clock::now();
        // The idle time is read afresh at every wake: a shorter one takes effect at once.
        for (auto end = idleSince + settings().transferThreadIdleTime;
             !slot.job.work && std::chrono::steady_clock::now() < end;
             end = idleSince + settings().transferThreadIdleTime)
            slot.wake.wait_until(lock, end);
        if (!slot.job.work) {
            p.idle.erase(std::find(p.idle.begin(), p.idle.end(), &slot));
            --p.threads;
            return; // the thread's handle, and its connections, go with it
        }
        job = std::move(slot.job);
        slot.job = {};
    }
}

struct HandleHolder {
    CURL* handle = nullptr;
    ~HandleHolder() {
        if (handle)
            curl_easy_cleanup(handle);
    }
};

} // namespace

CURL* threadTransferHandle() {
    thread_local HandleHolder holder;
    if (!holder.handle) {
        initialiseWeb();
        holder.handle = curl_easy_init();
    }
    if (holder.handle)
        curl_easy_setopt(holder.handle, CURLOPT_SHARE, dnsShare());
    return holder.handle;
}

bool startTransferJob(std::function<void()> job, std::function<void()> then) {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    if (!p.idle.empty()) {
        Slot* slot = p.idle.back();
        p.idle.pop_back();
        slot->job = {std::move(job), std::move(then)};
        slot->wake.notify_one();
        return true;
    }
    try {
        std::thread(transferThread, Job{std::move(job), std::move(then)}).detach();
        ++p.threads;
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void runTransferJob(const std::function<void()>& job) {
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    const bool started = startTransferJob(
        [&job] {
            try {
                job();
            } catch (...) {
            }
        },
        [done] {
            std::lock_guard lock(done->mutex);
            done->done = true;
            done->changed.notify_all();
        });
    if (!started) {
        try {
            job();
        } catch (...) {
        }
        return;
    }
    std::unique_lock lock(done->mutex);
    done->changed.wait(lock, [&done] { return done->done; });
}

std::size_t transferThreadCount() {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    return p.threads;
}

} // namespace pv
