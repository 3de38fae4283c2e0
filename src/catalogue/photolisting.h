// The picture records of an album's joined listing text.
#pragma once

#include "core/appstate.h"
#include "core/text.h"

namespace pv {

// The full-size address: every "/abpic/" (any letter case) replaced by "/pic/".
Text fullSizeAddress(const Text& thumbnailAddress);

// Runs the psrc, psize and pname patterns once over listingText into the three match
// lists, and sizes the four record lists to one empty slot per psrc match.
void searchPictureFields();

// The record crew's worker body: record n from match n of each list. A missing psize or
// pname match gives an empty text.
void pictureRecordWorker();

// Window thread (or a program's one thread), no crew running. The full-size addresses of
// a listing text's pictures, in page order, built by the record crew apart from the
// application state's lists; the progress bar is left alone.
TextList listedPictureAddresses(const Text& listingText);

} // namespace pv
