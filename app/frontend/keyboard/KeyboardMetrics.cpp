/*
 * Reads a layout's sizes and colours so that each field ends up with a usable value. Read passes
 * each entry through Metric or Colour, which check type and range and otherwise log the name and
 * return the default.
 */
#include "app/frontend/keyboard/KeyboardMetrics.h"

#include <optional>

#include "app/frontend/keyboard/KeyboardLayoutKeys.h"
#include "app/frontend/FrontendLog.h"
#include "platform/ui/Device.h"

namespace korvi {

namespace {

namespace lk = layout_keys;

std::optional<int64_t> Integer(const ui::PlistValue* dict, const char* key) {
  const ui::PlistValue* v = dict ? dict->Find(key) : nullptr;
  if (!v || !v->IsInteger()) return std::nullopt;
  return v->AsInteger();
}

double Metric(const ui::PlistValue* dict, const char* key, int64_t fallback) {
  const auto v = Integer(dict, key);
  // Negative values are let through because a left margin of -1 asks for centring. A value beyond
  // the limit is replaced by the default, not clamped.
  if (v && *v >= -lk::kMaxMetric && *v <= lk::kMaxMetric) return static_cast<double>(*v);
  FrontendLog().Debug(log_module::kApp, "keyboard layout: no usable {}, using {}", key, fallback);
  return static_cast<double>(fallback);
}

ui::Color Colour(const ui::PlistValue* dict, const char* key, ui::Color fallback) {
  const auto v = Integer(dict, key);
  // Anything above 24 bits is refused, so stray high bits are not silently masked off by
  // ColorFromRgb.
  if (v && *v >= 0 && *v <= 0xFFFFFF) return ColorFromRgb(*v);
  FrontendLog().Debug(log_module::kApp, "keyboard layout: no usable {}, using the default colour", key);
  return fallback;
}

ui::Color DefaultBackground() {
  // Before system version 7 the keyboard's grey had a blue cast.
  if (ui::Device::Current().SystemMajorVersion() < 7) return {0.48, 0.48, 0.53, 1};
  return {0.74, 0.74, 0.74, 1};
}

}  // namespace

// Each byte is scaled from 0..255 to 0..1: 0xFF8000 gives red 1, green 128 / 255 or about 0.5, and
// blue 0.
ui::Color ColorFromRgb(int64_t rgb) {
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1};
}

KeyboardMetrics KeyboardMetrics::Read(const ui::PlistValue* metrics) {
  // Something other than a dictionary is treated like null, so the lookups below all fall back to
  // their defaults.
  if (metrics && !metrics->IsDict()) metrics = nullptr;
  KeyboardMetrics m;
  m.keyWidth = Metric(metrics, lk::kKeyWidth, lk::kDefaultKeyWidth);
  m.keyHeight = Metric(metrics, lk::kKeyHeight, lk::kDefaultKeyHeight);
  m.horizontalGap = Metric(metrics, lk::kHorizontalGap, lk::kDefaultHorizontalGap);
  m.verticalGap = Metric(metrics, lk::kVerticalGap, lk::kDefaultVerticalGap);
  m.leftMargin = Metric(metrics, lk::kLeftMargin, lk::kDefaultLeftMargin);
  m.topMargin = Metric(metrics, lk::kTopMargin, lk::kDefaultTopMargin);
  m.barHeight = Metric(metrics, lk::kBarHeight, lk::kDefaultBarHeight);
  m.barExtra = Metric(metrics, lk::kBarExtra, lk::kDefaultBarExtra);
  // Exact comparison works because the margin came from a small integer. The default margin is
  // also -1, so a layout that names none is centred.
  m.centred = m.leftMargin == static_cast<double>(lk::kCentred);
  m.textColor = Colour(metrics, lk::kTextColor, ui::Color::Black());
  m.backgroundColor = Colour(metrics, lk::kBackgroundColor, DefaultBackground());
  m.keyColor = Colour(metrics, lk::kKeyColor, {0.98, 0.98, 0.98, 1});
  return m;
}

}  // namespace korvi
