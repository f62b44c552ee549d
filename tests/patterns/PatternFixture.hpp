#pragma once
// A fresh runtime with COLORS built and a fixed random generator, and a way of writing
// panel colour arrays as short codes relative to the colour manager's pool.

#include <gtest/gtest.h>

#include <string>

#include "app/Tables.hpp"
#include "core/Data.hpp"
#include "patterns/ColorManager.hpp"
#include "patterns/control.hpp"
#include "support/TestRuntime.hpp"
#include "value/Json.hpp"

namespace kovira::test {

struct PatternFixture : ::testing::Test {
    TestRuntime t;
    core::Runtime& rt = t.loaded().rt();
    TableRef colors;
    std::shared_ptr<patterns::ColorManager> cm;
    std::shared_ptr<patterns::Layout> layout;
    std::shared_ptr<patterns::Movement> movement;

    void SetUp() override {
        colors = app::makeColors();
        rt.C()->set("COLORS", colors);
        rt.random().seed(20261223);
        cm = rt.require("com.kovira.scene.game.ColorManager").object<patterns::ColorManager>();
        layout = rt.require("com.kovira.patterns.layout").object<patterns::Layout>();
        movement = rt.require("com.kovira.patterns.movement").object<patterns::Movement>();
    }

    TableRef black() const { return colors->get("black").asTable(); }
    TableRef color(const std::string& name) const { return colors->get(name).asTable(); }

    /// One character per panel: '.' for black, k for the k-th colour of the pool
    /// (the palette L of the pattern computed last), '?' for anything else.
    std::string code(const TableRef& array) const {
        std::string out;
        for (const auto& c : array->items()) {
            if (c == Value(black())) {
                out += '.';
                continue;
            }
            char k = '?';
            for (std::size_t i = 0; i < cm->pool().size(); ++i)
                if (c == Value(cm->pool()[i])) k = static_cast<char>('1' + i);
            out += k;
        }
        return out;
    }

    /// An array from colour names ("black" for unlit), panel 1 first.
    TableRef panels(std::initializer_list<const char*> names) const {
        auto array = Table::make();
        for (const char* n : names) array->push(colors->get(n));
        return array;
    }

    static Value params(const char* json) { return json ? parseJson(json) : Value(); }
};

}  // namespace kovira::test
