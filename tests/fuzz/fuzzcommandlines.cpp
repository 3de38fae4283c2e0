// The command lines of both programs, read from arguments a fuzzer makes up.
#include "app/commandline.h"
#include "core/text.h"
#include "fuzz/fuzzchecks.h"
#include "getter/getoptions.h"

#include <QString>
#include <QStringList>

namespace pv::fuzz {

namespace {

// The program's name, then the input's NUL-separated parts as UTF-8 (a broken sequence
// reads as U+FFFD, as the process's own decoding of its arguments gives it).
QStringList argumentsOf(const std::uint8_t* data, std::size_t size, const char* program) {
    // The program name comes first, as argv[0] would.
    QStringList arguments{QString::fromLatin1(program)};
    const auto* text = reinterpret_cast<const char*>(data);
    std::size_t start = 0;
    // i runs up to size inclusive, so the text after the last NUL is handled as a part too.
    for (std::size_t i = 0; i <= size; ++i)
        if (i == size || text[i] == '\0') {
            // An empty part is kept when a NUL follows it, but not at the very end. For example,
            // "a\0\0b" gives "a", "" and "b", "a\0" gives only "a", and empty input gives no
            // arguments.
            if (i > start || i < size)
                arguments.push_back(
                    QString::fromUtf8(text + start, static_cast<qsizetype>(i - start)));
            start = i + 1;
        }
    return arguments;
}

} // namespace

void checkCommandLine(const std::uint8_t* data, std::size_t size) {
    const CommandLine line = readCommandLine(argumentsOf(data, size, "picvora"));
    switch (line.outcome) {
    case CommandLine::Outcome::help:
    case CommandLine::Outcome::version:
    case CommandLine::Outcome::error:
        // Help, version and error each produce output, so none of them may come back empty.
        require(!line.output.isEmpty(), "help, version and a mistake say something");
        break;
    case CommandLine::Outcome::run:
        if (line.albumHost)
            require((line.albumHost->scheme == "http" || line.albumHost->scheme == "https") &&
                        !line.albumHost->host.empty(),
                    "an album host has its scheme and host");
        // Whatever the window is given to list, it can reach.
        if (line.memberOrAddress)
            require(readAlbumLocation(trimSpaces(*line.memberOrAddress)).kind !=
                        LocationKind::badHost,
                    "no bad host gets through");
        break;
    }
}

void checkGetOptions(const std::uint8_t* data, std::size_t size) {
    const GetOptions o = readGetOptions(argumentsOf(data, size, "picvora-get"));
    switch (o.outcome) {
    case GetOptions::Outcome::help:
    case GetOptions::Outcome::version:
        break;
    case GetOptions::Outcome::usageError:
        // The message must begin with the program's name and a colon and go on past it, so a bare
        // prefix fails.
        require(o.output.startsWith(QStringLiteral("picvora-get: ")) &&
                    o.output.size() > QStringLiteral("picvora-get: ").size(),
                "a mistake is named after the program's name");
        break;
    case GetOptions::Outcome::run:
        // A run needs a member, and that member must already be trimmed.
        require(!o.memberOrAddress.isEmpty() && o.memberOrAddress == o.memberOrAddress.trimmed(),
                "a member, trimmed");
        require(!o.json || o.list, "--json only with --list");
        require(!o.list || o.albums.isEmpty(), "--album never with --list");
        for (const QString& album : o.albums)
            require(!album.trimmed().isEmpty(), "no empty --album");
        require(!o.outputFolder.isEmpty(), "a folder to save into");
        // The album host may be empty, but never carries surrounding spaces.
        require(o.albumHost == o.albumHost.trimmed(), "the album host trimmed");
        break;
    }
}

} // namespace pv::fuzz
