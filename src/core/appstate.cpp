#include "core/appstate.h"

#include "core/seams.h"

namespace pv {

namespace {
// A plain pointer: once a crew's workers may still read it, nothing may reset it, not even
// the destructors of static objects that std::exit runs.
ApplicationState* theState = nullptr;
} // namespace

ApplicationState& appState() {
    return *theState;
}

bool applicationStateExists() {
    return theState != nullptr;
}

void createApplicationState() {
    delete theState;
    theState = new ApplicationState;
}

void releaseApplicationState() {
    ApplicationState* s = theState;
    if (!s)
        return; // released already
    {
        if (s->crewRunning.load()) {
            // Workers of a download still call appState() on every take and report: the
            // state and the pointer to it stay as they are, and the end of the process
            // reclaims them.
            return;
        }
        // In the order of the table; the lock itself outlives the state.
        s->pictureUrls = {};
        s->downloadQueue = {};
        s->saveFolder = {};
        s->cellCheckBoxes = {};
        s->thumbnailUrls = {};
        s->cellCanvases = {};
        s->pictureSizes = {};
        s->pictureNames = {};
        s->pageSections = {};
        s->albumUrls = {};
        s->listingBaseUrl = {};
        s->albumCounts = {};
        s->listingText = {};
        s->pictureSourceMatches = {};
        s->pictureSourcePattern = Pattern();
        s->pictureSizeMatches = {};
        s->pictureSizePattern = Pattern();
        s->pictureNameMatches = {};
        s->namePattern = Pattern();
        s->galleryPages = {};
        s->pageSectionPattern = Pattern();
        s->albumUrlPattern = Pattern();
        s->albumCountPattern = Pattern();
        s->albumNames = {};
        theState = nullptr;
        delete s;
    }
}

void compilePatternsAndCreateLock() {
    ApplicationState& s = appState();
    s.albumUrlPattern = compilePattern(patterns::albumUrl);
    s.namePattern = compilePattern(patterns::name);
    s.albumCountPattern = compilePattern(patterns::albumCount);
    s.pictureSourcePattern = compilePattern(patterns::pictureSource);
    s.pictureSizePattern = compilePattern(patterns::pictureSize);
    s.pageSectionPattern = compilePattern(patterns::pageSection);
    // Static storage: detached workers may still hold it while the process ends.
    static std::mutex lock;
    s.workLock = &lock;
}

void windowDestroyingStep() {
    // The lock is not freed: a download crew may still be running and its workers must
    // never meet a dead lock. It goes with the process.
    const ProcessSeams& seams = processSeams();
    if (seams.shutdownStep)
        seams.shutdownStep();
    seams.exit(0);
}

} // namespace pv
