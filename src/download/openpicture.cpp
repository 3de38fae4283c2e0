/*
 * Opens a picture by the unnamed way first, when unnamedPictureFiles allows it, and turns to the
 * placeholder way only when the unnamed open failed because the folder refused unnamed files.
 */
#include "download/openpicture.h"

#include "download/placeholderpicture.h"
#include "download/unnamedpicture.h"

namespace pv {

std::unique_ptr<PendingPicture> openPendingPicture(const std::string& folderUtf8,
                                                   const Text& fileName) {
    if (unnamedPictureFiles()) {
        auto unnamed = std::make_unique<UnnamedPicture>();
        if (unnamed->open(folderUtf8, fileName))
            return unnamed;
        if (!unnamed->refusedUnnamed())
            return nullptr; // the folder is gone or unwritable, or the name unusable
    }
    // Reached with unnamed files switched off or refused by the folder.
    auto placeholder = std::make_unique<PlaceholderPicture>();
    if (placeholder->open(folderUtf8, fileName))
        return placeholder;
    return nullptr;
}

} // namespace pv
