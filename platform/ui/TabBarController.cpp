#include "platform/ui/TabBarController.h"

#include <algorithm>
#include <string>

#include "foundation/core/KorviError.h"
#include "platform/ui/MainLoop.h"

namespace korvi::ui {

void TabBarController::LoadView() {
  auto view = std::make_shared<ContainerView>(Device::Current().ScreenBounds());
  view->on_layout = [this] { Layout(); };
  SetView(view);
  if (ViewController* s = Selected()) view->AddSubview(s->ViewPtr());
}

void TabBarController::Layout() {
  const Rect b = GetView().Bounds();
  if (ViewController* s = Selected())
    s->GetView().SetFrame({0, 0, b.Width(), std::max(0.0, b.Height() - kTabBarHeight)});
}

std::vector<ViewController*> TabBarController::AppearanceChildren() const {
  if (ViewController* s = Selected()) return {s};
  return {};
}

ViewController* TabBarController::Selected() const {
  return selected_ >= 0 && selected_ < static_cast<int>(tabs_.size()) ? tabs_[static_cast<std::size_t>(selected_)].get()
                                                                      : nullptr;
}

void TabBarController::SetViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
  RequireMainThread("TabBarController::SetViewControllers");
  const bool shown = Appearance() == AppearanceState::Appeared;
  ViewController* old = Selected();
  if (shown && old) old->BeginAppearanceTransition(false, false);
  if (old && old->IsViewLoaded()) old->GetView().RemoveFromSuperview();
  if (shown && old) old->EndAppearanceTransition();
  for (auto& t : tabs_) t->RemoveFromParent();
  tabs_ = std::move(controllers);
  for (auto& t : tabs_) AddChild(t);
  selected_ = -1;
  if (!tabs_.empty()) SetSelectedIndex(0);
}

void TabBarController::SetSelectedIndex(int index) {
  RequireMainThread("TabBarController::SetSelectedIndex");
  if (index < 0 || index >= static_cast<int>(tabs_.size()))
    throw InvalidArgumentError("tab " + std::to_string(index) + " of " + std::to_string(tabs_.size()));
  if (index == selected_) return;
  const bool shown = Appearance() == AppearanceState::Appeared;
  ViewController* old = Selected();
  ViewController* next = tabs_[static_cast<std::size_t>(index)].get();
  next->GetView();
  if (shown && old) old->BeginAppearanceTransition(false, false);
  if (shown) next->BeginAppearanceTransition(true, false);
  selected_ = index;
  if (IsViewLoaded()) {
    if (old && old->IsViewLoaded()) old->GetView().RemoveFromSuperview();
    GetView().AddSubview(next->ViewPtr());
    GetView().SetNeedsLayout();
  }
  if (shown && old) old->EndAppearanceTransition();
  if (shown) next->EndAppearanceTransition();
}

bool TabBarController::SelectByUser(int index) {
  if (index < 0 || index >= static_cast<int>(tabs_.size())) return false;
  SetSelectedIndex(index);
  return true;
}

}  // namespace korvi::ui
