// What every navigation bar of the app looks like: one class-wide set of
// appearances (standard, compact, scroll edge) that bars take when made.
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/Geometry.h"

namespace korvi::ui {

struct NavigationBarAppearance {
  bool transparent_background = false;
  std::optional<Color> background_color;
  std::optional<Color> title_color;

  void ConfigureWithTransparentBackground() {
    transparent_background = true;
    background_color.reset();
  }
  friend bool operator==(const NavigationBarAppearance&, const NavigationBarAppearance&) = default;
};

struct NavigationBarClassAppearance {
  std::shared_ptr<NavigationBarAppearance> standard;
  std::shared_ptr<NavigationBarAppearance> compact;
  std::shared_ptr<NavigationBarAppearance> scroll_edge;

  // The one class-wide set.
  static NavigationBarClassAppearance& Shared() {
    static NavigationBarClassAppearance shared;
    return shared;
  }
};

}  // namespace korvi::ui
