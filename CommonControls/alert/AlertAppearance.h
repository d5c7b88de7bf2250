// The alert's texts and colours for the light and the dark appearance: one
// table, read by the alert and its tests.
#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/TextMetrics.h"

namespace korvi::alert_appearance {

inline constexpr const char* kUserNamePlaceholder = "User name";
inline constexpr const char* kPasswordPlaceholder = "Password";

// Everything behind the alert is dimmed by black at this alpha.
inline constexpr double kDimmingAlpha = 0.3;

inline ui::Color BoxColor(bool dark) { return dark ? ui::Color::Gray(0.11) : ui::Color::Gray(0.97); }
inline ui::Color FieldColor(bool dark) { return dark ? ui::Color::Gray(0.17) : ui::Color::White(); }
inline ui::Color TextColor(bool dark) { return dark ? ui::Color::White() : ui::Color::Black(); }
inline ui::Color LabelBackground() { return ui::Color::Clear(); }

inline ui::Font TitleFont() { return ui::Font::BoldSystem(17); }
inline ui::Font MessageFont() { return ui::Font::System(14); }

}  // namespace korvi::alert_appearance
