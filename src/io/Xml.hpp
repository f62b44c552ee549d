#pragma once
// A small XML reader for the more-games index. It is deliberately loose: it finds tags
// by a simple pattern, keeps every text run exactly as written (no entity decoding, no
// trimming) and leaves declarations, comments and processing instructions inside the
// surrounding text. It never recurses, in reading nor in destroying a tree, so a
// document nested a million levels deep is as safe as a flat one, and it reads in time
// linear in the document's length.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kovira::io {

struct XmlNode;
/// One list item of a node: a text run or a child element.
using XmlItem = std::variant<std::string, std::unique_ptr<XmlNode>>;

/// An element (with a `label`) or the document (without one).
struct XmlNode {
    std::optional<std::string> label;         ///< tag name; absent for the document node
    std::map<std::string, std::string> xarg;  ///< attributes, name → value
    std::vector<XmlItem> items;               ///< child elements and text runs, in document order

    XmlNode() = default;
    explicit XmlNode(std::string name) : label(std::move(name)) {}
    XmlNode(XmlNode&&) noexcept = default;
    XmlNode& operator=(XmlNode&&) noexcept;
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;
    /// Takes the subtree apart with a work list instead of recursion.
    ~XmlNode();

    /// Item `position` (counting from 1) if it is an element, else null.
    const XmlNode* node(std::size_t position) const;
    /// Item `position` (counting from 1) if it is a text run, else null.
    const std::string* text(std::size_t position) const;
    /// The child elements, in order.
    std::vector<const XmlNode*> children() const;
};

/// A document the reader cannot accept; the message is one of "nothing to close with
/// <name>", "trying to close <open name> with <name>", "unclosed <name>".
class XmlError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Reads a document into its document node. Throws XmlError.
XmlNode collect(std::string_view text);

}  // namespace kovira::io
