// Conversions between the program's GBK texts and Qt's Unicode strings, for the window and
// the gallery alike.
#pragma once

#include "core/text.h"

#include <QString>

namespace pv {

QString toQString(const Text& gbk);
Text fromQString(const QString& s);
// A UTF-8 literal of the source (captions, messages) as program text.
inline Text gbk(const char* utf8) {
    return utf8ToGbk(utf8);
}

} // namespace pv
