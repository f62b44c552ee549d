#pragma once
// Random seeding: when it loads, the game's generator is seeded with the
// milliseconds since start and three numbers are drawn and thrown away.

#include "value/Value.hpp"

namespace kovira::core {

class Runtime;

class Misc : public Object {
  public:
    explicit Misc(Runtime& rt);
    std::string typeName() const override { return "Misc"; }
};

}  // namespace kovira::core
