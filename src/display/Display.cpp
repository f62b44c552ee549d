#include "display/Display.hpp"

#include "core/Runtime.hpp"
#include "util/ContentScale.hpp"

namespace kovira::display {

Display::Display(core::Runtime& rt) : rt_(rt) { updateMetrics(); }

void Display::updateMetrics() {
    rt_.registry().depends("Platform");
    util::publishScreenMetrics(rt_, *this);
}

}  // namespace kovira::display
