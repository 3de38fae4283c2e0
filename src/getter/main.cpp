// picvora-get: the window's listing and saving of a member's albums, from a terminal.
#include "getter/getoptions.h"
#include "getter/getrun.h"
#include "getter/stopsignals.h"
#include "web/webinit.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    pv::initialiseWeb(); // before any thread exists
    // Next, so that every thread started later leaves the stop signals to their taker.
    pv::takeStopSignals(pv::stopGet);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("picvora-get"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PICVORA_VERSION));

    const pv::GetOptions options = pv::readGetOptions(QCoreApplication::arguments());
    switch (options.outcome) {
    case pv::GetOptions::Outcome::help:
    case pv::GetOptions::Outcome::version:
        std::fputs(options.output.toUtf8().constData(), stdout);
        return pv::exitDone;
    case pv::GetOptions::Outcome::usageError:
        std::fprintf(stderr, "%s\n", options.output.toUtf8().constData());
        return pv::exitUsage;
    case pv::GetOptions::Outcome::run:
        break;
    }
    return pv::runGet(options);
}
