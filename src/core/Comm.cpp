/*
 * Builds framed text for the console and prints it through the runtime. The public calls first ask
 * `enabled`, then pass the text from the static builders to print; the builders need no runtime,
 * so they can be used without printing. Both builders share `wrap` and the 55-character text
 * width.
 */
#include "core/Comm.hpp"

#include "core/Constants.hpp"
#include "core/Runtime.hpp"
#include "core/StdExtensions.hpp"

namespace kovira::core {

namespace {
constexpr std::size_t kWidth = 55;
const char* const kHead = "\n\t ######################### Message ######################### ";
const char* const kFoot = "\n\t ########################################################### ";
const char* const kEnd = "\n\t ####################### End Message ####################### ";
// The 57 blanks are the 55 of the text and the one that `framed` puts on each side of it, so the
// right-hand marks line up.
const std::string kEmptyLine = "\n\t #" + std::string(57, ' ') + "# ";

std::string framed(const std::string& line55) { return "\n\t # " + line55 + " #"; }

std::string padTo(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}
}  // namespace

std::vector<std::string> Comm::wrap(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    for (const auto& word : split(text, ' ')) {
        // A word longer than `width` is not cut; it gets a line of its own.
        if (!line.empty() && line.size() + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += word + " ";
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string Comm::alertText(const std::string& text) {
    if (text.size() <= kWidth) return "\n\t # " + text;
    std::string out;
    for (const auto& line : wrap(text, kWidth)) out += "\n\t # " + line;
    return out;
}

std::string Comm::bannerText(const std::string& text) {
    if (text.empty()) return kEnd;
    std::string out = std::string(kHead) + kEmptyLine;
    if (text.size() <= kWidth) {
        // An odd remainder goes to the right: a text of 10 characters gets 45 / 2 = 22 blanks
        // before it and 23 after.
        std::size_t lead = (kWidth - text.size()) / 2;
        out += framed(padTo(std::string(lead, ' ') + text, kWidth));
    } else {
        for (const auto& line : wrap(text, kWidth)) out += framed(padTo(line, kWidth));
    }
    out += kEmptyLine + kFoot;
    return out;
}

bool Comm::enabled() const {
    if (rt_.platform().device().environment != "simulator") return false;
    // Only the boolean false silences messages; any other value leaves them on.
    Value verbose = rt_.constant("VERBOSE");
    return !(verbose.isBool() && !verbose.asBool());
}

void Comm::Alert(const std::string& text) {
    if (enabled()) rt_.print(alertText(text));
}

void Comm::Banner() {
    if (enabled()) rt_.print(bannerText(""));
}

void Comm::Banner(const std::string& text) {
    if (enabled()) rt_.print(bannerText(text));
}

}  // namespace kovira::core
