#pragma once
// Framed developer messages. They show only in the simulator and only while the
// constant VERBOSE is not false (an absent VERBOSE counts as on).

#include <string>
#include <vector>

#include "value/Value.hpp"

namespace kovira::core {

class Runtime;

class Comm : public Object {
  public:
    explicit Comm(Runtime& rt) : rt_(rt) {}
    std::string typeName() const override { return "Comm"; }

    /// "\n\t # " + text; a text over 55 characters is wrapped into such lines.
    void Alert(const std::string& text);
    /// Without a text: the closing line. With one: the five-part frame around it.
    void Banner();
    void Banner(const std::string& text);

    /// Whether messages show now (simulator and VERBOSE not false).
    bool enabled() const;

    /// Greedy wrap at blanks into lines of at most `width` characters; every word is
    /// followed by one blank.
    static std::vector<std::string> wrap(const std::string& text, std::size_t width = 55);
    /// The text Alert prints.
    static std::string alertText(const std::string& text);
    /// The text Banner prints (empty `text` gives the closing line).
    static std::string bannerText(const std::string& text);

  private:
    Runtime& rt_;
};

}  // namespace kovira::core
