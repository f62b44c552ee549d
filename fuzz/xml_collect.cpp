// libFuzzer entry: any bytes go through the XML reader; the only allowed outcomes are a
// document node or an XmlError. Built with -DKOVIRA_FUZZ=ON and clang.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "io/Xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const kovira::io::XmlNode document = kovira::io::collect(text);
        // Walk the tree without recursion, reading every field, so a malformed node
        // shows up under the sanitizers.
        std::size_t seen = 0;
        std::vector<const kovira::io::XmlNode*> pending{&document};
        while (!pending.empty()) {
            const kovira::io::XmlNode* n = pending.back();
            pending.pop_back();
            seen += n->label ? n->label->size() : 0;
            for (const auto& [k, v] : n->xarg) seen += k.size() + v.size();
            for (std::size_t i = 1; i <= n->items.size(); ++i) {
                if (const auto* t = n->text(i)) seen += t->size();
                if (const auto* c = n->node(i)) pending.push_back(c);
            }
        }
        if (seen > size) __builtin_trap();  // every byte is kept at most once
    } catch (const kovira::io::XmlError&) {
    }
    return 0;
}
