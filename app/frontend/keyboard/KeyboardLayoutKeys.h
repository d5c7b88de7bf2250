// The names a keyboard layout file uses for its parts, and the metrics'
// defaults: one table, read by the keyboard and by the layouts that ship with
// the app.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvi::layout_keys {

// Top level.
inline constexpr const char* kMetrics = "Metrics";
// The landscape metrics sit under the portrait key with this suffix.
inline constexpr const char* kLandscapeSuffix = "Landscape";
inline constexpr const char* kKeys = "Keys";

// Metrics.
inline constexpr const char* kKeyWidth = "KeyWidth";
inline constexpr const char* kKeyHeight = "KeyHeight";
inline constexpr const char* kHorizontalGap = "HorizontalGap";
inline constexpr const char* kVerticalGap = "VerticalGap";
inline constexpr const char* kLeftMargin = "LeftMargin";
inline constexpr const char* kTopMargin = "TopMargin";
inline constexpr const char* kBarHeight = "BarHeight";
inline constexpr const char* kBarExtra = "BarExtra";
inline constexpr const char* kTextColor = "TextColor";
inline constexpr const char* kBackgroundColor = "BackgroundColor";
inline constexpr const char* kKeyColor = "KeyColor";  // also a key entry's own colour

// Key entries.
inline constexpr const char* kRow = "Row";
inline constexpr const char* kColumn = "Column";
inline constexpr const char* kType = "Type";
inline constexpr const char* kFontSizeAdjust = "FontSizeAdjust";
inline constexpr const char* kImage = "Image";
inline constexpr const char* kTitle = "Title";
inline constexpr const char* kScanCode = "ScanCode";
inline constexpr const char* kVirtualKey = "VirtualKey";
inline constexpr const char* kModifiers = "Modifiers";

// Key types: a toggle latches like a modifier key; an entry without a type is a plain key.
inline constexpr const char* kToggleType = "Toggle";
inline constexpr const char* kDefaultType = "Key";

// Metric defaults.
inline constexpr int64_t kDefaultKeyWidth = 40;
inline constexpr int64_t kDefaultKeyHeight = 40;
inline constexpr int64_t kDefaultHorizontalGap = 40;
inline constexpr int64_t kDefaultVerticalGap = 40;
// -1 centres the grid horizontally.
inline constexpr int64_t kCentred = -1;
inline constexpr int64_t kDefaultLeftMargin = kCentred;
inline constexpr int64_t kDefaultTopMargin = 6;
inline constexpr int64_t kDefaultBarHeight = 28;
inline constexpr int64_t kDefaultBarExtra = 0;

// Limits on what a layout may ask for; beyond them an entry counts as missing.
// No screen is larger than this many points, so no metric needs to be either.
inline constexpr int64_t kMaxMetric = 10000;
// A grid of this many rows or columns already fills any screen.
inline constexpr int64_t kMaxGridIndex = 255;
// More keys than this is no keyboard; the rest of the array is ignored.
inline constexpr std::size_t kMaxKeys = 512;
// A key is held with at most this many modifiers; further entries are ignored.
inline constexpr std::size_t kMaxModifiers = 8;
// Font-size adjustments beyond this many points either way count as missing.
inline constexpr int64_t kMaxFontSizeAdjust = 100;

}  // namespace korvi::layout_keys
