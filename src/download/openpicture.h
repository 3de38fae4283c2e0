// The choice between the two ways of writing a picture, made where a picture is opened.
#pragma once

#include "download/pendingpicture.h"

#include <memory>

namespace pv {

// A new picture of the way the folder allows: unnamed where it can take unnamed files (and
// unnamedPictureFiles allows them), placeholder otherwise; opened. Null when nothing could
// be created.
std::unique_ptr<PendingPicture> openPendingPicture(const std::string& folderUtf8,
                                                   const Text& fileName);

} // namespace pv
