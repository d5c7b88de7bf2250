// Fonts and text measurement with fixed metrics, so that a label's size, and
// every layout built on it, is the same on every machine: each character is
// kCharWidthPerPoint of the font size wide and each line kLineHeightPerPoint
// of it high.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace korvi::ui {

struct Font {
  std::string name = "System";
  double size = 17;
  bool bold = false;
  friend bool operator==(const Font&, const Font&) = default;

  static Font System(double size) { return {"System", size, false}; }
  static Font BoldSystem(double size) { return {"System-Bold", size, true}; }
};

// A character's advance, per point of font size.
constexpr double kCharWidthPerPoint = 0.5;
// A line's height, per point of font size.
constexpr double kLineHeightPerPoint = 1.25;

double LineHeight(const Font& font);

// The size text takes in font when wrapped at word boundaries (a word longer
// than a line is broken between characters) within limit; lines that do not
// fit the limit's height, or beyond max_lines (0: no limit), are cut off.
// Hard line breaks ("\n") are kept. The width is that of the widest line.
Size MeasureText(std::string_view text, const Font& font, Size limit, int max_lines = 0);

// The number of characters (code points) of UTF-8 text; a malformed byte
// counts as one character.
std::size_t CharacterCount(std::string_view utf8);

}  // namespace korvi::ui
