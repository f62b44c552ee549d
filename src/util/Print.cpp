/*
 * Turns a list of values into one text chosen by where the program runs, and hands it to the
 * runtime's print. Choosing the text is separate from printing it, so the text can be had without
 * output. The simulator test comes first, so a simulated phone gets the labelled form.
 */
#include "util/Print.hpp"

#include "core/Constants.hpp"
#include "core/Runtime.hpp"

namespace kovira::util {

Print::Print(core::Runtime& rt) : rt_(rt) {}

std::string Print::plain(const Args& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += '\t';
        out += values[i].toString();
    }
    return out;
}

std::optional<std::string> Print::format(const Args& values) const {
    const auto& device = rt_.platform().device();
    if (device.environment == "simulator") {
        // Goes one level deep: a table inside this one shows as its address, from toString.
        if (values.size() == 1 && values[0].isTable()) {
            std::string out = "\nOutput Table Data:\n";
            const auto& t = *values[0].asTable();
            auto entry = [&](const std::string& k, const Value& v) {
                out += "\n\tKey: " + k + "\tValue: " + v.toString();
            };
            for (std::size_t i = 0; i < t.items().size(); ++i) entry(std::to_string(i + 1), t.items()[i]);
            for (const auto& [k, v] : t.fields()) entry(k, v);
            return out;
        }
        if (values.size() >= 2) return "\nOutput mutiple: \t" + plain(values);
        if (values.size() == 1 && values[0] == Value("fonts")) {
            std::string out;
            // Without a lister the result is empty text, which still counts as something to print.
            if (fonts_)
                for (const auto& f : fonts_()) out += (out.empty() ? "" : "\n") + f;
            return out;
        }
        // No values at all are treated as a single nil, whose type is named with nothing after it.
        Value v = values.empty() ? Value() : values[0];
        return "\nOutput " + std::string(v.typeName()) + " :: \t" + (v.isNil() ? "" : v.toString());
    }
    if (device.platformName == "android" || device.platformName == "iphone os") return plain(values);
    return std::nullopt;
}

void Print::operator()(const Args& values) {
    if (auto text = format(values)) rt_.print(*text);
}

}  // namespace kovira::util
