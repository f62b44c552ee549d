#include "io/Xml.hpp"

#include <array>

namespace kovira::io {

namespace {

bool isNameChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isTagNameChar(unsigned char c) { return isNameChar(c) || c == ':'; }
bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool hasNonBlank(std::string_view s) {
    for (unsigned char c : s)
        if (!isBlank(c)) return true;
    return false;
}

// Attributes: name "=" quoted value, found anywhere in the tag's rest. Each position is
// looked at a bounded number of times: a name that is not followed by "=" is skipped
// whole (every position inside it ends at the same place), and an opening quote with no
// partner left in the text is known to fail without searching.
std::map<std::string, std::string> parseArgs(std::string_view s) {
    std::map<std::string, std::string> args;
    std::array<std::size_t, 2> lastQuote{s.rfind('"'), s.rfind('\'')};
    std::size_t p = 0;
    while (p < s.size()) {
        if (!isNameChar(static_cast<unsigned char>(s[p]))) {
            ++p;
            continue;
        }
        std::size_t nameEnd = p;
        while (nameEnd < s.size() && isNameChar(static_cast<unsigned char>(s[nameEnd]))) ++nameEnd;
        if (nameEnd + 1 >= s.size() || s[nameEnd] != '=' ||
            (s[nameEnd + 1] != '"' && s[nameEnd + 1] != '\'')) {
            p = nameEnd;
            continue;
        }
        const char quote = s[nameEnd + 1];
        const std::size_t valueStart = nameEnd + 2;
        const std::size_t last = lastQuote[quote == '"' ? 0 : 1];
        if (last == std::string_view::npos || last < valueStart) {
            // No partner quote: the match fails here; the scan goes on after the name,
            // as a fresh attempt at each later position would also start past it.
            p = nameEnd;
            continue;
        }
        const std::size_t close = s.find(quote, valueStart);
        args[std::string(s.substr(p, nameEnd - p))] = std::string(s.substr(valueStart, close - valueStart));
        p = close + 1;
    }
    return args;
}

}  // namespace

XmlNode& XmlNode::operator=(XmlNode&& other) noexcept {
    if (this != &other) {
        XmlNode old(std::move(*this));  // taken apart by its own destructor
        label = std::move(other.label);
        xarg = std::move(other.xarg);
        items = std::move(other.items);
    }
    return *this;
}

XmlNode::~XmlNode() {
    std::vector<std::unique_ptr<XmlNode>> pending;
    auto takeChildren = [&pending](std::vector<XmlItem>& from) {
        for (auto& item : from)
            if (auto* child = std::get_if<std::unique_ptr<XmlNode>>(&item))
                if (*child) pending.push_back(std::move(*child));
        from.clear();
    };
    takeChildren(items);
    while (!pending.empty()) {
        std::unique_ptr<XmlNode> next = std::move(pending.back());
        pending.pop_back();
        takeChildren(next->items);
        // `next` now has no children, so its destructor does not reach deeper.
    }
}

const XmlNode* XmlNode::node(std::size_t position) const {
    if (position == 0 || position > items.size()) return nullptr;
    auto* child = std::get_if<std::unique_ptr<XmlNode>>(&items[position - 1]);
    return child ? child->get() : nullptr;
}

const std::string* XmlNode::text(std::size_t position) const {
    if (position == 0 || position > items.size()) return nullptr;
    return std::get_if<std::string>(&items[position - 1]);
}

std::vector<const XmlNode*> XmlNode::children() const {
    std::vector<const XmlNode*> out;
    for (const auto& item : items)
        if (auto* child = std::get_if<std::unique_ptr<XmlNode>>(&item)) out.push_back(child->get());
    return out;
}

XmlNode collect(std::string_view s) {
    // stack.front() is the document; the back is the innermost open element.
    std::vector<std::unique_ptr<XmlNode>> stack;
    stack.push_back(std::make_unique<XmlNode>());
    std::size_t i = 0;  // where the text not yet stored begins
    std::size_t search = 0;
    while (true) {
        // A tag: "<", an optional "/", a name of letters, digits and colons, anything up
        // to the first ">", a "/" just before that ">" marking an element without content.
        const std::size_t lt = s.find('<', search);
        if (lt == std::string_view::npos) break;
        std::size_t p = lt + 1;
        const bool closing = p < s.size() && s[p] == '/';
        if (closing) ++p;
        const std::size_t nameStart = p;
        while (p < s.size() && isTagNameChar(static_cast<unsigned char>(s[p]))) ++p;
        if (p == nameStart) {
            search = lt + 1;  // not a tag: stays part of the text
            continue;
        }
        const std::size_t gt = s.find('>', p);
        if (gt == std::string_view::npos) break;  // no later "<" can close a tag either
        const bool empty = gt > p && s[gt - 1] == '/';
        const std::string label(s.substr(nameStart, p - nameStart));
        const std::string_view rest = s.substr(p, gt - p - (empty ? 1 : 0));

        std::string_view text = s.substr(i, lt - i);
        if (hasNonBlank(text)) stack.back()->items.emplace_back(std::string(text));

        if (empty) {
            auto node = std::make_unique<XmlNode>(label);
            node->xarg = parseArgs(rest);
            stack.back()->items.emplace_back(std::move(node));
        } else if (!closing) {
            auto node = std::make_unique<XmlNode>(label);
            node->xarg = parseArgs(rest);
            stack.push_back(std::move(node));
        } else {
            if (stack.size() < 2) throw XmlError("nothing to close with " + label);
            if (*stack.back()->label != label)
                throw XmlError("trying to close " + *stack.back()->label + " with " + label);
            std::unique_ptr<XmlNode> done = std::move(stack.back());
            stack.pop_back();
            stack.back()->items.emplace_back(std::move(done));
        }
        i = search = gt + 1;
    }
    const std::string_view tail = s.substr(i);
    if (hasNonBlank(tail)) stack.back()->items.emplace_back(std::string(tail));
    // Each node left on the stack is taken apart on its own by the throw's unwinding.
    if (stack.size() > 1) throw XmlError("unclosed " + *stack.back()->label);
    XmlNode document = std::move(*stack.front());
    return document;
}

}  // namespace kovira::io
