#include "value/Json.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace kovira;

namespace {
std::string nested(int levels, const char* open = "[", const char* close = "]") {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += "1";
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}
}  // namespace

// Tens of thousands of levels (an 80 KB file) once overflowed the stack while the text
// was turned into values; now such text is refused as undecodable before anything is built.
TEST(Json, NestingDeeperThanTheBoundIsRefusedNotRecursedInto) {
    EXPECT_THROW(parseJson(nested(40000)), JsonError);
    EXPECT_THROW(parseJson(nested(40000, "{\"a\":", "}")), JsonError);
    EXPECT_THROW(parseJson(nested(kMaxJsonDepth + 1)), JsonError);
    // Unbalanced deep text (never closed) is refused too, not half-built.
    EXPECT_THROW(parseJson(std::string(100000, '[')), JsonError);

    Value deepest = parseJson(nested(kMaxJsonDepth));
    Value v = deepest;
    for (int i = 0; i < kMaxJsonDepth; ++i) v = v.at(1);
    EXPECT_EQ(v, Value(1));
    EXPECT_EQ(writeJson(deepest), nested(kMaxJsonDepth));
}

TEST(Json, BracketsInsideTextsDoNotCountAsNesting) {
    const std::string manyBrackets = "\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"";
    EXPECT_EQ(parseJson("[" + manyBrackets + "]").at(1).asText().size(), 2001u);
}

// Writing walks the tree too: a tree deeper than the reader accepts, or one that holds
// itself, is refused with an error instead of overflowing the stack.
TEST(Json, WritingATooDeepOrSelfHoldingTreeIsAnError) {
    auto top = Table::make();
    auto level = top;
    for (int i = 0; i < 50000; ++i) {
        auto next = Table::make();
        level->push(next);
        level = next;
    }
    EXPECT_THROW(writeJson(top), JsonError);

    auto self = Table::record({{"name", "loop"}});
    self->set("me", self);
    EXPECT_THROW(writeJson(self), JsonError);
    self->erase("me");  // breaks the cycle so the test itself frees it
    // Leaving the scope frees the 50,000 levels: that must not recurse once per level.
}
