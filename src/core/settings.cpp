/*
 * Keeps the current Settings and the change listeners in one mutex-guarded store; readers get a
 * copy under the lock, and setSettings stores the record, clamps the cell limit, then calls the
 * listeners.
 */
#include "core/settings.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace pv {

namespace {

struct Store {
    std::mutex mutex;
    Settings current;
    std::vector<std::function<void()>> listeners;
};

Store& store() {
    static Store* s = new Store; // workers may still read it at static destruction
    return *s;
}

void notifyListeners() {
    std::vector<std::function<void()>> listeners;
    {
        Store& s = store();
        std::lock_guard lock(s.mutex);
        // Listeners are copied and run after the lock is released, so one may read the settings or
        // register another without deadlocking.
        listeners = s.listeners;
    }
    for (const auto& listener : listeners)
        listener();
}

} // namespace

Text builtAlbumHost() {
    return PICVORA_ALBUM_HOST_DEFAULT;
}

Settings settings() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.current;
}

void setSettings(const Settings& changed) {
    {
        Store& s = store();
        std::lock_guard lock(s.mutex);
        s.current = changed;
        // A limit of 0 or -5 is stored as 1.
        s.current.galleryCellLimit = std::max(changed.galleryCellLimit, 1);
    }
    notifyListeners();
}

void resetSettings() {
    setSettings(Settings{});
}

void whenSettingsChange(std::function<void()> listener) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.listeners.push_back(std::move(listener));
}

} // namespace pv
