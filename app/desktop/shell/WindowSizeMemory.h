// The window's size across runs: kept in the settings store when the window
// closes, and the next window opens at it. A stored size out of bounds (a
// hand-edited file, another screen) is not used.
//
// Main thread only.
#pragma once

#include <optional>
#include <string_view>

#include "platform/userdefaults/UserDefaults.h"

namespace korvi::gtk {

struct WindowSize {
  int width = 0;
  int height = 0;
};

// The settings store's key: a dictionary of "width" and "height".
constexpr std::string_view kWindowSizeKey = "DesktopWindowSize";
// Sides outside these bounds are not kept nor used.
constexpr int kMinWindowSide = 200;
constexpr int kMaxWindowSide = 16384;

std::optional<WindowSize> RememberedWindowSize(const UserDefaults& store);
// Stores and writes the size; false when it was out of bounds or not written.
bool RememberWindowSize(UserDefaults& store, WindowSize size);

}  // namespace korvi::gtk
