#include "download/freename.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace pv {

Text fileNameOf(const Text& address) {
    const auto length = static_cast<int>(address.size());
    const int slash = findLastText(address, "/");
    return right(address, length - slash);
}

Text candidateName(const Text& fileName, std::int64_t k) {
    if (k == 0)
        return fileName;
    // Built by appending: GCC 12 misreads "(" + std::string at -O3 as an overlapping copy.
    Text counter = "(";
    counter += decimal(k);
    counter += ')';
    const int dot = findText(fileName, ".");
    if (dot < 0)
        return fileName + counter;
    return left(fileName, dot - 1) + counter + "." + fileName.substr(static_cast<std::size_t>(dot));
}

Text completedFolder(const Text& folder) {
    if (!folder.empty() && folder.back() == '/')
        return folder;
    return folder + "/";
}

bool isUsableFileName(const std::string& utf8Name) {
    return !utf8Name.empty() && utf8Name != "." && utf8Name != ".." &&
           utf8Name.size() <= NAME_MAX && utf8Name.find('/') == std::string::npos &&
           utf8Name.find('\0') == std::string::npos;
}

Text withoutControlBytes(Text fileName) {
    for (char& c : fileName) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 0x01 && b <= 0x1F) || b == 0x7F)
            c = '_';
    }
    return fileName;
}

std::string claimFreeName(const std::filesystem::path& folder, const Text& pictureName,
                          const std::function<Claim(const std::string& path)>& claim) {
    const Text fileName = withoutControlBytes(pictureName);
    // Converted once: the name itself, and the two parts its counter forms are made of
    // (candidateName's, around the first "."; a "." is never part of a GBK character).
    const std::string whole = gbkToUtf8(fileName);
    // The name itself must be usable: "." or ".." would otherwise only lead to "(1)." names.
    if (!isUsableFileName(whole))
        return {};
    const int dot = findText(fileName, ".");
    const std::string stem = dot < 0 ? whole : gbkToUtf8(left(fileName, dot - 1));
    const std::string rest =
        dot < 0 ? std::string() : "." + gbkToUtf8(fileName.substr(static_cast<std::size_t>(dot)));
    std::int64_t offered = 0;
    for (std::int64_t k = 0; offered < maxNameCandidates; ++k) {
        ++offered;
        std::string name = whole;
        if (k > 0) {
            name = stem;
            name += '(';
            name += decimal(k);
            name += ')';
            name += rest;
        }
        if (!isUsableFileName(name))
            return {};
        std::string path = (folder / name).string();
        switch (claim(path)) {
        case Claim::claimed:
            return path;
        case Claim::refused:
            return {};
        case Claim::taken:
            break;
        }
    }
    return {};
}

std::string reserveFreeName(const std::filesystem::path& folder, const Text& pictureName) {
    return claimFreeName(folder, pictureName, [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return Claim::claimed;
        }
        // Otherwise the folder is gone, unwritable, or the name too long for it.
        return errno == EEXIST ? Claim::taken : Claim::refused;
    });
}

} // namespace pv
