// Held for the whole of every command that must not overlap another (the listings and the
// downloads): no second one starts meanwhile, and 按钮1, with Enter in 编辑框1 that stands
// for it, is disabled so that nothing looks usable that is not. Released on whichever way
// the command ends.
#pragma once

namespace pv {

class CommandScope {
public:
    CommandScope();
    ~CommandScope();
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;
};

} // namespace pv
