// The window's commands and what each does to the buttons while it runs: the one place that
// says which controls a command disables at its start and what state it leaves them in at
// its end, and that keeps a second command from starting while one waits for its crew.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <utility>

namespace pv {

// The commands that hold the guard; both download commands have the same row.
enum class Command { listAlbums, listPictures, download };

// Held for the whole of a listing or a download. Whichever way the command ends, its end
// gives the controls the states of its row in the table (commandguard.cpp), clears busy and
// lets the next command start.
class CommandGuard {
public:
    // False while another command holds the guard; a command then does nothing, silently.
    // Asked before a command's own early stops, which change no control's state.
    static bool mayStart();

    // Applies the command's disables. Only when mayStart() said yes.
    explicit CommandGuard(Command command);
    // finish() unless it ran, then the next command may start.
    ~CommandGuard();
    CommandGuard(const CommandGuard&) = delete;
    CommandGuard& operator=(const CommandGuard&) = delete;

    // The command's end states now (once), for a command that still has something to say
    // afterwards (a closing message) while no other may start yet.
    void finish();

    // The controls the table has a column for.
    static constexpr std::size_t controlCount = 6;

private:
    Command command_;
    bool finished_ = false;
    // The state each control had when the command started, for the ends that restore it.
    std::array<std::pair<QPointer<QWidget>, bool>, controlCount> before_{};
};

} // namespace pv
