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
    bool askYesNo(const Text& question) override {
        questions.push_back(question);
        return questionAnswer;
    }
    void setStatus(const Text& text) override { statuses.push_back(text); }
    void setProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void setProgressPosition(int position) override { progressPosition = position; }
    // Counted on the window thread, as the progress bar counts.
    void advanceProgress() override {
        post([this] { ++progressPosition; });
    }

    int progressMaximum = 0;
    int progressPosition = 0;
    std::vector<Text> messages;  // every text shown, in order
    Text folderAnswer;           // what pickFolder answers
    std::vector<Text> questions; // every question asked, in order
    bool questionAnswer = false; // what askYesNo answers: 否 unless a test says 是
    std::vector<Text> statuses;  // every text of the status line, in order
};

} // namespace pv
