#include "gb18030.h"

#include "hostpath.h"

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

namespace albumhost {

std::string utf8ToGbk(std::string_view utf8) {
    // An encoder keeps state between calls, so each call has its own.
    QStringEncoder encoder("GB18030");
    const QByteArray bytes =
        encoder.encode(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string asGbk(std::string_view text) {
    return isUtf8(text) ? utf8ToGbk(text) : std::string(text);
}

} // namespace albumhost
