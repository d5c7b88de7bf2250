/*
 * Keeps two child controllers' views side by side in one container view. Layout runs from the
 * container's layout callback and asks the delegate each time whether the primary pane shows, so a
 * change of panes only has to request a new layout.
 */
#include "platform/ui/SplitViewController.h"

#include <algorithm>

#include "platform/ui/Window.h"

namespace korvi::ui {

void SplitViewController::LoadView() {
  auto view = std::make_shared<ContainerView>(Device::Current().ScreenBounds());
  view->on_layout = [this] { Layout(); };
  SetView(view);
  if (primary_) view->AddSubview(primary_->ViewPtr());
  if (secondary_) view->AddSubview(secondary_->ViewPtr());
}

void SplitViewController::SetViewControllers(std::shared_ptr<ViewController> primary,
                                             std::shared_ptr<ViewController> secondary) {
  // The old pair is detached before the new one is stored, so a controller present in both is
  // removed and then added again.
  for (auto* old : {primary_.get(), secondary_.get()}) {
    if (!old) continue;
    if (old->IsViewLoaded()) old->GetView().RemoveFromSuperview();
    old->RemoveFromParent();
  }
  primary_ = std::move(primary);
  secondary_ = std::move(secondary);
  for (auto* c : {primary_.get(), secondary_.get()}) {
    if (!c) continue;
    AddChild(c == primary_.get() ? primary_ : secondary_);
    if (IsViewLoaded()) GetView().AddSubview(c->ViewPtr());
  }
  if (IsViewLoaded()) GetView().SetNeedsLayout();
}

void SplitViewController::Layout() {
  const Rect b = GetView().Bounds();
  const Window* window = GetView().GetWindow();
  // Without a window the orientation counts as portrait, for which the default rule hides the
  // primary pane.
  const InterfaceOrientation orientation = window ? window->Orientation() : InterfaceOrientation::Portrait;
  primary_hidden_ = false;
  if (primary_) {
    // A plain delegate object supplies the default rule when none is set.
    ISplitViewDelegate fallback;
    ISplitViewDelegate& d = delegate_ ? *delegate_ : fallback;
    primary_hidden_ = d.ShouldHideViewController(*this, *primary_, orientation);
    primary_->GetView().SetHidden(primary_hidden_);
    primary_->GetView().SetFrame({0, 0, std::min(kPrimaryWidth, b.Width()), b.Height()});
  }
  if (secondary_) {
    // Leaves a gap of one point between the panes: at width 1024 the primary ends at 320 and the
    // secondary starts at 321, 703 wide. A hidden or absent primary gives it the full width.
    const double x = primary_ && !primary_hidden_ ? std::min(kPrimaryWidth + 1, b.Width()) : 0;
    secondary_->GetView().SetFrame({x, 0, b.Width() - x, b.Height()});
  }
}

}  // namespace korvi::ui
