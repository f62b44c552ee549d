// libFuzzer entry: any bytes go through the JSON reader. Text it takes must write out,
// and what is written must read back to a value that writes the same text again; the
// only other allowed outcome is a JsonError. Built with -DKOVIRA_FUZZ=ON and clang.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "value/Json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kovira::Value value;
    try {
        value = kovira::parseJson(text);
    } catch (const kovira::JsonError&) {
        return 0;
    }
    // A value read from JSON always writes: it holds no function and no cycle, and it
    // is no deeper than the reader allows.
    const std::string once = kovira::writeJson(value);
    const std::string twice = kovira::writeJson(kovira::parseJson(once));
    if (once != twice) __builtin_trap();
    const std::string pretty = kovira::writeJson(kovira::parseJson(kovira::writeJson(value, 2)));
    if (pretty != once) __builtin_trap();
    return 0;
}
