/*
 * Turns colour arguments into four float components and puts them on display objects. setFillColor
 * and setStrokeColor go through normalizeColor, which sends texts to fromHex and scales numbers
 * itself. The result is then stored twice: in the object's colour member, and as a list under a
 * private key that the getters read. Because normalising comes first, a ColorError leaves the
 * object as it was.
 */
#include "display/Colors.hpp"

#include <cctype>

namespace kovira::display {

namespace {

constexpr const char* kFill = "__fillColor";
constexpr const char* kStroke = "__strokeColor";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

platform::Color fromHex(std::string text) {
    std::erase(text, '#');
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Each digit of the short form is doubled, so "#F80" becomes "ff8800" and ends as 1, 0.533 and
    // 0.
    if (text.size() == 3) text = {text[0], text[0], text[1], text[1], text[2], text[2]};
    if (text.size() != 6)
        throw ColorError("a colour text needs 3 or 6 hexadecimal digits, got \"" + text + "\"");
    float parts[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) throw ColorError("\"" + text + "\" is not a hexadecimal colour");
        parts[i] = static_cast<float>((hi * 16 + lo) / 255.0);
    }
    return {parts[0], parts[1], parts[2], 1};
}

double component(const Value& v, const char* which) {
    if (!v.isNumber())
        throw ColorError(std::string("colour component ") + which + " must be a number, got " + v.typeName());
    return v.asNumber();
}

TableRef list(std::initializer_list<double> values) {
    auto t = Table::make();
    for (double v : values) t->push(v);
    return t;
}

}  // namespace

platform::Color normalizeColor(const Args& c) {
    if (c.size() == 1 && c[0].isText()) return fromHex(c[0].asText());
    if (c.size() == 1 && c[0].isTable()) return normalizeColor(c[0]);
    if (c.size() < 3) throw ColorError("a colour needs red, green and blue, or a hexadecimal text");
    const double r = component(c[0], "red"), g = component(c[1], "green"), b = component(c[2], "blue");
    const bool bytes = r > 1;
    const double a = c.size() > 3 && !c[3].isNil() ? component(c[3], "alpha") : (bytes ? 255.0 : 1.0);
    // The default alpha is in the same range as the rest, so one factor serves all four: 255, 128,
    // 0 gives 1, 0.502, 0 and alpha 255 / 255 = 1.
    const double k = bytes ? 1.0 / 255.0 : 1.0;
    return {static_cast<float>(r * k), static_cast<float>(g * k), static_cast<float>(b * k),
            static_cast<float>(a * k)};
}

platform::Color normalizeColor(const Value& color) {
    if (color.isText()) return fromHex(color.asText());
    // The items become the arguments, so a list holding a single text is read too.
    if (auto t = color.table()) return normalizeColor(Args(t->items().begin(), t->items().end()));
    throw ColorError(std::string("a colour must be a text or a list, got ") + color.typeName());
}

void setFillColor(platform::DisplayObject& object, const Args& components) {
    fillWith(object, normalizeColor(components));
}

void fillWith(platform::DisplayObject& object, const platform::Color& c) {
    object.fill = c;
    object.set(kFill, list({c.r, c.g, c.b, c.a}));
}

void clearFillColor(platform::DisplayObject& object) {
    object.fill = platform::Color{};
    object.set(kFill, Value());
}

Value getFillColor(const platform::DisplayObject& object) {
    Value stored = object.get(kFill);
    // The caller gets a copy, so changing the answered list does not alter the remembered colour.
    return stored.isTable() ? Value(stored.asTable()->shallowCopy()) : Value();
}

void setStrokeColor(platform::DisplayObject& object, const Args& components) {
    // Cutting to three drops a fourth argument before it is read; a lone list is passed whole, and
    // its alpha is replaced by 1 below.
    Args rgb(components.begin(), components.begin() + std::min<std::size_t>(components.size(), 3));
    if (components.size() == 1) rgb = components;
    platform::Color c = normalizeColor(rgb);
    c.a = 1;
    object.stroke = c;
    object.set(kStroke, list({c.r, c.g, c.b}));
}

Value getStrokeColor(const platform::DisplayObject& object) {
    Value stored = object.get(kStroke);
    return stored.isTable() ? Value(stored.asTable()->shallowCopy()) : Value();
}

}  // namespace kovira::display
