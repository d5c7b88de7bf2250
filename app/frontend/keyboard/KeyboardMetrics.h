// The metrics and colours of an on-screen keyboard layout, read from one of
// its metrics dictionaries with their defaults.
#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/PropertyList.h"

namespace korvi {

struct KeyboardMetrics {
  double keyWidth = 0;
  double keyHeight = 0;
  double horizontalGap = 0;
  double verticalGap = 0;
  double leftMargin = 0;
  double topMargin = 0;
  double barHeight = 0;
  double barExtra = 0;
  // The left margin was -1: the grid is centred horizontally.
  bool centred = false;
  ui::Color textColor;
  ui::Color backgroundColor;
  ui::Color keyColor;

  // Reads the dictionary (null: all defaults); a missing or unusable entry is
  // logged with its name and gets its default.
  static KeyboardMetrics Read(const ui::PlistValue* metrics);
};

// 0xRRGGBB as a colour with alpha 1.
ui::Color ColorFromRgb(int64_t rgb);

}  // namespace korvi
