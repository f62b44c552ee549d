// libFuzzer entry: any bytes read as JSON go through the chart reader, as a fetched
// chart does before it is played. The only allowed outcomes are a chart whose sections
// are in order and whose switches all answer, or a ChartError (a JsonError for text that
// is not JSON). Built with -DKOVIRA_FUZZ=ON and clang.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scene/game/Chart.hpp"
#include "value/Json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kovira::scene::game::Chart;
    using kovira::scene::game::ChartError;
    kovira::Value json;
    try {
        json = kovira::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const kovira::JsonError&) {
        return 0;
    }
    try {
        const Chart chart = Chart::fromValue(json, "fuzz.json");
        const auto& sections = chart.sections();
        if (sections.size() < 2) __builtin_trap();
        long long previous = 3;
        for (std::size_t i = 1; i < sections.size(); ++i) {
            if (!(sections[i - 1].beat < sections[i].beat)) __builtin_trap();
            const long long count = chart.switchCount(i + 1);
            if (count <= previous) __builtin_trap();  // a section the ring never reaches
            previous = count;
        }
    } catch (const ChartError&) {
    }
    return 0;
}
