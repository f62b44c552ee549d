#pragma once
// The platform facts record `Platform`, fixed when the module loads.

#include "platform/DeviceProfile.hpp"
#include "value/Value.hpp"

namespace kovira::core {

/// `android`, `ios`, `win`, `mac`, `name` (absent for other platforms), `simulator`
/// and `model` ("iphone", "ipad", "amazon", "nook", "android" or false).
TableRef makePlatformFacts(const platform::DeviceProfile& device);

}  // namespace kovira::core
