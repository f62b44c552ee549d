#pragma once
// The print replacement every module uses. In the simulator it labels what it
// prints; on Android and iOS devices it prints plainly; elsewhere it stays silent.
// The platform's plain print stays reachable as the constant `cachedprint`.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::util {

class Print : public Object {
  public:
    explicit Print(core::Runtime& rt);
    std::string typeName() const override { return "print"; }

    /// Prints the values by the platform's rule (see the file comment).
    void operator()(const Args& values);
    /// What the rule prints for these values on this platform; absent when silent.
    std::optional<std::string> format(const Args& values) const;

    /// Lists the font names the platform offers (the display layer provides them).
    void setFontLister(std::function<std::vector<std::string>()> lister) { fonts_ = std::move(lister); }

    /// The plain form: every value's console form, joined by tabs.
    static std::string plain(const Args& values);

  private:
    core::Runtime& rt_;
    std::function<std::vector<std::string>()> fonts_;
};

}  // namespace kovira::util
