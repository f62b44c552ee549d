/*
 * All the work is done during construction, which reseeds the generator that Runtime::randomInt
 * draws from.
 */
#include "core/Misc.hpp"

#include <cmath>

#include "core/Runtime.hpp"

namespace kovira::core {

Misc::Misc(Runtime& rt) {
    rt.random().seed(static_cast<std::mt19937::result_type>(std::llround(rt.platform().now())));
    for (int i = 0; i < 3; ++i) rt.random()();
}

}  // namespace kovira::core
