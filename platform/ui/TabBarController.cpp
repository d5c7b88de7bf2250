/*
 * Shows one child controller at a time above a tab bar. A tap on the bar goes through SelectByUser
 * to SetSelectedIndex, which swaps the views, and RefreshTabBar then copies titles, selection and
 * visibility back to the bar. Only the selected index is stored; the selected controller is looked
 * up from it whenever needed.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>
#include <string>

#include "foundation/core/KorviError.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/NavigationController.h"

namespace korvi::ui {

TabBarController::TabBarController() : bar_(std::make_shared<TabBar>()) {
  bar_->AddAction(ControlEvent::ValueChanged, [this](Control&) {
    // A tab the controller refuses leaves the bar showing the tab still selected.
    if (!SelectByUser(bar_->SelectedIndex())) RefreshTabBar();
  });
}

// The bar may outlive the controller inside a view tree someone still holds.
TabBarController::~TabBarController() { bar_->RemoveAllActions(); }

void TabBarController::LoadView() {
  auto view = std::make_shared<ContainerView>(Device::Current().ScreenBounds());
  view->on_layout = [this] { Layout(); };
  SetView(view);
  if (ViewController* s = Selected()) view->AddSubview(s->ViewPtr());
  // Added after the selected tab's view so that the bar lies on top.
  view->AddSubview(bar_);
  RefreshTabBar();
}

void TabBarController::Layout() {
  const Rect b = GetView().Bounds();
  // At height 800 the bar starts at 751 and is 49 high. A view shorter than the bar gives the bar
  // all its height and the tab none.
  const double barTop = std::max(0.0, b.Height() - kTabBarHeight);
  bar_->SetFrame({0, barTop, b.Width(), b.Height() - barTop});
  if (ViewController* s = Selected()) s->GetView().SetFrame({0, 0, b.Width(), bar_->Hidden() ? b.Height() : barTop});
}

// Only a screen pushed above a tab's root hides the bar: a tab's root always
// keeps the way to the other tabs.
bool TabBarController::SelectedTabHidesBar() const {
  // The cast gives null both when nothing is selected and when the tab is not a navigation
  // controller; neither hides the bar.
  const auto* nav = dynamic_cast<const NavigationController*>(Selected());
  return nav && nav->Stack().size() > 1 && nav->Top()->HidesBottomBarWhenPushed();
}

void TabBarController::RefreshTabBar() {
  std::vector<std::string> titles;
  titles.reserve(tabs_.size());
  for (const auto& t : tabs_) titles.push_back(t->TabTitle());
  bar_->ShowTabs(titles, Selected() ? selected_ : TabBar::kNoSegment);
  const bool hide = SelectedTabHidesBar();
  // Layout depends on whether the bar is hidden, so a new one is requested only when that changes.
  if (hide != bar_->Hidden()) {
    bar_->SetHidden(hide);
    if (IsViewLoaded()) GetView().SetNeedsLayout();
  }
}

std::vector<ViewController*> TabBarController::AppearanceChildren() const {
  if (ViewController* s = Selected()) return {s};
  return {};
}

// Gives null when selected_ is -1, as it is before the first tabs are set and while they are being
// replaced.
ViewController* TabBarController::Selected() const {
  return selected_ >= 0 && selected_ < static_cast<int>(tabs_.size()) ? tabs_[static_cast<std::size_t>(selected_)].get()
                                                                      : nullptr;
}

void TabBarController::SetViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
  RequireMainThread("TabBarController::SetViewControllers");
  const bool shown = Appearance() == AppearanceState::Appeared;
  ViewController* old = Selected();
  // The outgoing tab gets its whole disappearance here, while it is still a child and its view can
  // still be removed.
  if (shown && old) old->BeginAppearanceTransition(false, false);
  if (old && old->IsViewLoaded()) old->GetView().RemoveFromSuperview();
  if (shown && old) old->EndAppearanceTransition();
  for (auto& t : tabs_) t->RemoveFromParent();
  tabs_ = std::move(controllers);
  for (auto& t : tabs_) AddChild(t);
  // Without this reset, SetSelectedIndex(0) would return early if tab 0 had been selected, and
  // otherwise would look up an old index among the new tabs.
  selected_ = -1;
  if (!tabs_.empty()) SetSelectedIndex(0);
  // An empty list skips the selection above, so this call is what clears the bar's segments.
  RefreshTabBar();
}

void TabBarController::SetSelectedIndex(int index) {
  RequireMainThread("TabBarController::SetSelectedIndex");
  if (index < 0 || index >= static_cast<int>(tabs_.size()))
    throw InvalidArgumentError("tab " + std::to_string(index) + " of " + std::to_string(tabs_.size()));
  if (index == selected_) return;
  const bool shown = Appearance() == AppearanceState::Appeared;
  ViewController* old = Selected();
  ViewController* next = tabs_[static_cast<std::size_t>(index)].get();
  // Called for its effect: the view is loaded before any appearance transition begins.
  next->GetView();
  if (shown && old) old->BeginAppearanceTransition(false, false);
  if (shown) next->BeginAppearanceTransition(true, false);
  // Set between the begin and end calls, and before RefreshTabBar, which reads it to mark the
  // segment and decide whether the bar hides.
  selected_ = index;
  if (IsViewLoaded()) {
    if (old && old->IsViewLoaded()) old->GetView().RemoveFromSuperview();
    // Below the bar, which stays on top.
    GetView().InsertSubview(next->ViewPtr(), 0);
    GetView().SetNeedsLayout();
  }
  RefreshTabBar();
  if (shown && old) old->EndAppearanceTransition();
  if (shown) next->EndAppearanceTransition();
}

bool TabBarController::SelectByUser(int index) {
  // An index outside the tabs returns false here instead of throwing, which tells the bar's action
  // to restore the previous selection.
  if (index < 0 || index >= static_cast<int>(tabs_.size())) return false;
  SetSelectedIndex(index);
  return true;
}

}  // namespace korvi::ui
