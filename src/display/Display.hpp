#pragma once
// The display factory module. Loading it computes the screen metrics and stores them
// on the module and in `u`.

#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::display {

class Display : public Object {
public:
    explicit Display(core::Runtime& rt);
    std::string typeName() const override { return "display"; }

    /// Recomputes the screen metrics (the stage calls this after turning the content).
    void updateMetrics();

private:
    core::Runtime& rt_;
};

}  // namespace kovira::display
