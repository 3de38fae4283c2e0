// Qt's own texts (the message box's button, the folder picker) in Chinese like the window's
// own captions, whatever language the system runs in.
#pragma once

class QCoreApplication;
class QTranslator;

namespace pv {

// Loads Qt's zh_CN translations into `app`: the translator, owned by `app`, or nullptr when
// they are not installed (the texts then stay in English).
QTranslator* installQtChineseTexts(QCoreApplication& app);

} // namespace pv
