#pragma once
// A run's time as the game shows it everywhere (the HUD, the game-over screen, the
// leaderboards): hundredths of a second as "seconds:hundredths".

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace kovira {

/// "12:34" for 1234 hundredths; a negative or non-finite time shows as "0:00".
inline std::string timeText(double hundredths) {
    // Far beyond any run, but keeps the conversion to a whole number defined.
    constexpr double kLargest = 1e15;
    const double t = std::isfinite(hundredths) ? std::clamp(std::floor(hundredths), 0.0, kLargest) : 0.0;
    const auto whole = static_cast<long long>(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", whole / 100, whole % 100);
    return buf;
}

}  // namespace kovira
