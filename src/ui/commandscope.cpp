#include "ui/commandscope.h"

#include "core/appstate.h"
#include "ui/mainwindow.h"

namespace pv {

CommandScope::CommandScope() {
    appState().commandActive = true;
    if (MainWindow* w = mainWindow())
        w->button1->setEnabled(false);
}

CommandScope::~CommandScope() {
    if (applicationStateExists())
        appState().commandActive = false;
    if (MainWindow* w = mainWindow())
        w->button1->setEnabled(true);
}

} // namespace pv
