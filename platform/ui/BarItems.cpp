#include "platform/ui/BarItems.h"

#include "platform/ui/MainLoop.h"

namespace korvi::ui {

bool BarButtonItem::Tap() {
  RequireMainThread("BarButtonItem::Tap");
  if (!enabled_ || !action_) return false;
  // The action may replace itself; call a copy.
  const Action action = action_;
  action(*this);
  return true;
}

void Toolbar::SetItems(BarItems items, bool) { items_ = std::move(items); }

}  // namespace korvi::ui
