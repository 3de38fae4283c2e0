/*
 * Marks a command as active and disables button1 plus any extra controls while the scope lives.
 * The destructor undoes both.
 */
#include "ui/commandscope.h"

#include "core/appstate.h"
#include "ui/mainwindow.h"

namespace pv {

CommandScope::CommandScope(std::initializer_list<QWidget*> alsoHeld) {
    appState().commandActive = true;
    if (MainWindow* w = mainWindow())
        w->button1->setEnabled(false);
    for (QWidget* c : alsoHeld) {
        // Each control's earlier state is recorded, so one that was disabled beforehand stays
        // disabled afterwards.
        held_.emplace_back(c, c->isEnabled());
        c->setEnabled(false);
    }
}

CommandScope::~CommandScope() {
    if (applicationStateExists())
        appState().commandActive = false;
    for (const auto& [control, wasEnabled] : held_)
        if (control)
            control->setEnabled(wasEnabled);
    if (MainWindow* w = mainWindow())
        w->button1->setEnabled(true);
}

} // namespace pv
