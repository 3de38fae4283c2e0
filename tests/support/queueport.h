// The window port of the tests that run without a window: posted changes are served by the
// waiting thread as before the window exists, and what a window would show is kept to be
// inspected.
#pragma once

#include "core/windowport.h"

#include <vector>

namespace pv {

class QueuePort : public WindowlessPort {
public:
    void showMessage(const Text& text) override { messages.push_back(text); }
    Text pickFolder() override { return folderAnswer; }
    void setProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void setProgressPosition(int position) override { progressPosition = position; }
    // Counted on the window thread, as the progress bar counts.
    void advanceProgress() override {
        post([this] { ++progressPosition; });
    }

    int progressMaximum = 0;
    int progressPosition = 0;
    std::vector<Text> messages; // every text shown, in order
    Text folderAnswer;          // what pickFolder answers
};

} // namespace pv
