/*
 * Converts GBK texts to and from QString by way of UTF-8.
 */
#include "core/qtext.h"

namespace pv {

QString toQString(const Text& gbk) {
    return QString::fromStdString(gbkToUtf8(gbk));
}

Text fromQString(const QString& s) {
    return utf8ToGbk(s.toStdString());
}

} // namespace pv
