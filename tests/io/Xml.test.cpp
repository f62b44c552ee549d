#include "io/Xml.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using kovira::io::collect;
using kovira::io::XmlError;
using kovira::io::XmlNode;

namespace {

const XmlNode& nodeAt(const XmlNode& parent, std::size_t position) {
    const XmlNode* n = parent.node(position);
    if (!n) throw std::runtime_error("no element at " + std::to_string(position));
    return *n;
}

}  // namespace

TEST(Xml, IndexShapeDeclarationFirstThenRootWithElementsAndText) {
    const std::string doc =
        "<?xml version=\"1.0\"?>\n<menu>\n  "
        "<banner><img>http://h/b1.png</img><url>http://h/1</url></banner>\n"
        "  <games><g><title>A &amp; B</title></g></games>\n</menu>\n";
    const XmlNode d = collect(doc);
    EXPECT_FALSE(d.label.has_value());
    ASSERT_EQ(d.items.size(), 2u);
    ASSERT_NE(d.text(1), nullptr);
    EXPECT_EQ(*d.text(1), "<?xml version=\"1.0\"?>\n");  // declaration kept in the text, unchanged
    const XmlNode& menu = nodeAt(d, 2);
    EXPECT_EQ(menu.label, "menu");
    ASSERT_EQ(menu.children().size(), 2u);
    EXPECT_EQ(menu.items.size(), 2u);  // the blank runs between elements are not kept
    const XmlNode& banner = nodeAt(menu, 1);
    EXPECT_EQ(*nodeAt(banner, 1).text(1), "http://h/b1.png");
    const XmlNode& title = nodeAt(nodeAt(nodeAt(menu, 2), 1), 1);
    EXPECT_EQ(*title.text(1), "A &amp; B");  // no entity decoding
}

TEST(Xml, TextRunsKeptUnchangedOnlyWithANonBlankCharacter) {
    const XmlNode d = collect("<a>  x  <b/> \t\n <c>\r\n</c>tail </a>");
    const XmlNode& a = nodeAt(d, 1);
    ASSERT_EQ(a.items.size(), 4u);
    EXPECT_EQ(*a.text(1), "  x  ");
    EXPECT_EQ(nodeAt(a, 2).label, "b");
    EXPECT_TRUE(nodeAt(a, 3).items.empty());
    EXPECT_EQ(*a.text(4), "tail ");
    // Without text before the root the root is the first item and there is no second.
    EXPECT_EQ(d.items.size(), 1u);
    EXPECT_EQ(d.node(2), nullptr);
}

TEST(Xml, AttributesBothQuoteKindsAndMatchingCloseQuote) {
    const XmlNode d = collect("<e a=\"1\" b='two' c=\"it's\" d='say \"hi\"' n:s='x' bad=3 e=\"unclosed/>");
    const XmlNode& e = nodeAt(d, 1);
    EXPECT_EQ(e.label, "e");
    EXPECT_EQ(e.xarg.at("a"), "1");
    EXPECT_EQ(e.xarg.at("b"), "two");
    EXPECT_EQ(e.xarg.at("c"), "it's");
    EXPECT_EQ(e.xarg.at("d"), "say \"hi\"");
    EXPECT_EQ(e.xarg.at("s"), "x");  // names are letters and digits: the part after ":" is found
    EXPECT_EQ(e.xarg.count("bad"), 0u);
    EXPECT_EQ(e.xarg.count("e"), 0u);
    EXPECT_TRUE(e.items.empty());
}

TEST(Xml, TagEdgeCases) {
    // A ">" inside an attribute value ends the tag; the rest of the value is text.
    {
        const XmlNode d = collect("<a t=\"x>y\">z</a>");
        const XmlNode& a = nodeAt(d, 1);
        EXPECT_EQ(a.xarg.count("t"), 0u);
        EXPECT_EQ(*a.text(1), "y\">z");
    }
    // Comments, processing instructions and lone "<" are not tags and stay in the text.
    {
        const XmlNode d = collect("<a><!-- c --> 1 < 2 <?pi?></a>");
        EXPECT_EQ(*nodeAt(d, 1).text(1), "<!-- c --> 1 < 2 <?pi?>");
    }
    // A "<" with a name but no ">" after it ends the reading; the rest is text.
    {
        const XmlNode d = collect("<a/>tail <b");
        EXPECT_EQ(nodeAt(d, 1).label, "a");
        EXPECT_EQ(*d.text(2), "tail <b");
    }
    // Names with colons; a closing tag marked empty counts as an empty element.
    {
        const XmlNode d = collect("<x:y></x:y></z/>");
        EXPECT_EQ(nodeAt(d, 1).label, "x:y");
        EXPECT_EQ(nodeAt(d, 2).label, "z");
    }
}

TEST(Xml, ErrorsCarryTheirMessagesExactly) {
    const struct {
        const char* doc;
        const char* message;
    } cases[] = {
        {"</a>", "nothing to close with a"},
        {"<a></b>", "trying to close a with b"},
        {"<a><b></a>", "trying to close b with a"},
        {"<?xml?><a><b></b>", "unclosed a"},
        {"<a><b>text", "unclosed b"},
    };
    for (const auto& c : cases) {
        try {
            collect(c.doc);
            ADD_FAILURE() << c.doc << " was accepted";
        } catch (const XmlError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.doc;
        }
    }
    EXPECT_TRUE(collect("").items.empty());
    EXPECT_TRUE(collect(" \n\t").items.empty());
}

TEST(Xml, DeepDocumentsReadAndDestroyWithoutRecursion) {
    // Far deeper than any stack would survive if reading or destroying recursed.
    const int depth = 1'000'000;
    std::string doc;
    doc.reserve(depth * 7 + 2);
    for (int k = 0; k < depth; ++k) doc += "<a>";
    doc += "x";
    for (int k = 0; k < depth; ++k) doc += "</a>";
    {
        XmlNode d = collect(doc);
        const XmlNode* n = &d;
        int levels = 0;
        while (const XmlNode* next = n->node(1)) {
            n = next;
            ++levels;
        }
        EXPECT_EQ(levels, depth);
        EXPECT_EQ(*n->text(1), "x");
    }
    // The same depth left open fails, and the half-built tree is freed on the way out.
    EXPECT_THROW(collect(doc.substr(0, depth * 3)), XmlError);
    // Moving a deep tree onto another frees the old one the same way.
    XmlNode target = collect(doc);
    target = collect("<b/>");
    EXPECT_EQ(nodeAt(target, 1).label, "b");
}
