// The window seam of a program without a window: events are served from a queue by the one
// thread that runs the work (as before a window exists), the status line becomes progress
// on stderr, the folder picker answers with the folder given on the command line, and a
// question gets its default answer.
#pragma once

#include "core/windowport.h"

#include <cstdio>
#include <string>

namespace pv {

// A program text (GBK) as the terminal shows it, UTF-8: the one conversion of everything
// picvora-get prints. What it reads comes through Qt's command line (fromQString).
std::string terminalText(const Text& gbk);

class TerminalPort : public WindowlessPort {
public:
    enum class Progress {
        redrawn, // a terminal: one line drawn again in place
        lines,   // a pipe or a file: a finished album's line, no line drawn again
        none     // --quiet
    };
    TerminalPort(Progress progress, Text folder, std::FILE* out = stderr)
        : progress_(progress), folder_(std::move(folder)), out_(out) {}

    // Redrawn on a terminal. Otherwise, once the saving has begun, each album's last text
    // (the part up to its "：" names the album) gets a line of its own when the next album
    // begins and at the end. GBK in, UTF-8 out, HTML character references in the album's
    // name decoded.
    void setStatus(const Text& text) override;
    // The window's closing message has no place here: the program prints its own summary.
    void showMessage(const Text&) override {}
    Text pickFolder() override { return folder_; }

    // From here on the status texts are those of the albums being saved.
    void beginSaving() { saving_ = true; }
    // The run has ended: the redrawn line is left as it stands, the last album's line
    // written, before anything else is printed.
    void finish();

    Progress progress() const { return progress_; }

private:
    Progress progress_;
    Text folder_;
    std::FILE* out_;
    bool lineOpen_ = false;
    bool saving_ = false;
    Text albumPrefix_; // lines: the album of lastText_
    Text lastText_;
};

} // namespace pv
