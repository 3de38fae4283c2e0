#include "getter/terminalport.h"

#include "core/htmlreferences.h"
#include "core/qtext.h"

namespace pv {

namespace {

// The album part of a saving's status text: up to its first "：", or nothing.
Text albumPart(const Text& text) {
    static const Text colon = gbk("：");
    const auto at = text.find(colon);
    return at == Text::npos ? Text() : text.substr(0, at + colon.size());
}

} // namespace

std::string terminalText(const Text& gbk) {
    return gbkToUtf8(gbk);
}

void TerminalPort::setStatus(const Text& given) {
    // The album's name as a person reads it; the rest of the text holds no "&".
    const Text text = decodeHtmlReferences(given);
    switch (progress_) {
    case Progress::none:
        return;
    case Progress::redrawn:
        // Back to the line's start, the text, the rest of the old line cleared.
        std::fprintf(out_, "\r%s\033[K", terminalText(text).c_str());
        std::fflush(out_);
        lineOpen_ = true;
        return;
    case Progress::lines:
        if (!saving_)
            return;
        if (const Text album = albumPart(text); album != albumPrefix_) {
            if (!lastText_.empty())
                std::fprintf(out_, "%s\n", terminalText(lastText_).c_str());
            albumPrefix_ = album;
        }
        lastText_ = text;
        return;
    }
}

void TerminalPort::finish() {
    if (progress_ == Progress::redrawn && lineOpen_)
        std::fputs("\n", out_);
    if (progress_ == Progress::lines && !lastText_.empty())
        std::fprintf(out_, "%s\n", terminalText(lastText_).c_str());
    lineOpen_ = false;
    lastText_.clear();
    std::fflush(out_);
}

} // namespace pv
