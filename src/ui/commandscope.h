// Held for the whole of every command that must not overlap another (the listings and the
// downloads): no second one starts meanwhile, and 按钮1, with Enter in 编辑框1 that stands
// for it, is disabled so that nothing looks usable that is not. Released on whichever way
// the command ends.
#pragma once

#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <utility>
#include <vector>

namespace pv {

class CommandScope {
public:
    // `alsoHeld`: controls that would be just as dead meanwhile; they are disabled too and
    // get their earlier state back at the end.
    explicit CommandScope(std::initializer_list<QWidget*> alsoHeld = {});
    ~CommandScope();
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    std::vector<std::pair<QPointer<QWidget>, bool>> held_;
};

} // namespace pv
