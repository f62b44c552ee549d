// Reading time of the XML reader on documents built to defeat naive pattern matching:
// for each shape the size doubles, so a linear reader doubles its time and a quadratic
// one quadruples it. Prints milliseconds and the ratio to the previous size.

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "io/Xml.hpp"

namespace {

double timeMs(const std::string& doc) {
    const auto t0 = std::chrono::steady_clock::now();
    try {
        kovira::io::XmlNode d = kovira::io::collect(doc);
    } catch (const kovira::io::XmlError&) {
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::string repeat(const std::string& piece, std::size_t n) {
    std::string s;
    s.reserve(piece.size() * n);
    for (std::size_t k = 0; k < n; ++k) s += piece;
    return s;
}

}  // namespace

int main() {
    const struct {
        const char* name;
        std::function<std::string(std::size_t)> make;
    } shapes[] = {
        {"flat index rows",
         [](std::size_t n) {
             return "<?xml?><r>" + repeat("<g><title>t</title><url>u</url></g>", n) + "</r>";
         }},
        {"nested elements", [](std::size_t n) { return repeat("<a>", n) + repeat("</a>", n); }},
        {"lone '<' runs", [](std::size_t n) { return "<a>" + repeat("< <", n) + "</a>"; }},
        {"'<name' without '>'", [](std::size_t n) { return repeat("<a", n); }},
        {"long attribute name", [](std::size_t n) { return "<a " + std::string(n * 4, 'x') + ">"; }},
        {"unclosed quotes", [](std::size_t n) { return "<a " + repeat("b=\"", n) + ">"; }},
    };
    for (const auto& shape : shapes) {
        std::printf("%-22s", shape.name);
        double previous = 0;
        for (std::size_t n = 100'000; n <= 800'000; n *= 2) {
            const std::string doc = shape.make(n);
            const double ms = timeMs(doc);
            std::printf("  %7zu kB %7.2f ms", doc.size() / 1000, ms);
            if (previous > 0) std::printf(" (x%.1f)", ms / previous);
            previous = ms;
        }
        std::printf("\n");
    }
}
