#pragma once
// Colour arguments as the game gives them: red, green, blue and optional alpha as
// fractions or as 0 to 255 (decided by red alone), or one hexadecimal text.

#include <stdexcept>

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::display {

/// Thrown for a colour that cannot be read (a hex text of the wrong length or with
/// characters that are not hexadecimal digits, or components that are not numbers).
class ColorError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

/// Normalises colour arguments: red above 1 means all four components are 0 to 255
/// (an absent alpha counts as 255); otherwise they are fractions (absent alpha 1); a
/// single text is "#rrggbb" or "#rgb" (every "#" removed, case ignored), alpha 1.
platform::Color normalizeColor(const Args& components);
/// The same for a colour given as one value: a text, or a list of components.
platform::Color normalizeColor(const Value& color);

/// The framework's fill setter: normalises, fills the object and remembers the colour,
/// which getFillColor then answers as a list of four fractions.
void setFillColor(platform::DisplayObject& object, const Args& components);
/// setFillColor for a colour already normalised.
void fillWith(platform::DisplayObject& object, const platform::Color& colour);
/// Back to no fill colour: white, and getFillColor nil, as the object was made.
void clearFillColor(platform::DisplayObject& object);
/// nil until setFillColor has been called on the object.
Value getFillColor(const platform::DisplayObject& object);
/// The stroke setter: red, green and blue only (a stroke is always opaque; an alpha
/// given is ignored); getStrokeColor then answers three fractions.
void setStrokeColor(platform::DisplayObject& object, const Args& components);
Value getStrokeColor(const platform::DisplayObject& object);

}  // namespace kovira::display
