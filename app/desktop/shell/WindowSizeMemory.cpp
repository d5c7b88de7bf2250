/*
 * Turns the window's size into a two-number dictionary in the settings store and back, with the
 * same bounds check both ways, so a size that could be stored also passes when read.
 */
#include "app/desktop/shell/WindowSizeMemory.h"

namespace korvi::gtk {

namespace {

bool InBounds(long long side) { return side >= kMinWindowSide && side <= kMaxWindowSide; }

}  // namespace

std::optional<WindowSize> RememberedWindowSize(const UserDefaults& store) {
  const auto kept = store.DictionaryForKey(kWindowSizeKey);
  if (!kept) return std::nullopt;
  const auto width = kept->find("width");
  const auto height = kept->find("height");
  if (width == kept->end() || height == kept->end() || !width->is_number_integer() || !height->is_number_integer())
    return std::nullopt;
  // Checked as long long before narrowing: 4294967496 would become 200 as a 32-bit int and pass.
  const long long w = width->get<long long>();
  const long long h = height->get<long long>();
  if (!InBounds(w) || !InBounds(h)) return std::nullopt;
  return WindowSize{int(w), int(h)};
}

bool RememberWindowSize(UserDefaults& store, WindowSize size) {
  if (!InBounds(size.width) || !InBounds(size.height)) return false;
  store.SetObject(kWindowSizeKey, UserDefaults::Value{{"width", size.width}, {"height", size.height}});
  return store.Synchronize();
}

}  // namespace korvi::gtk
