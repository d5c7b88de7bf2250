/*
 * Keeps a stack of child controllers and shows the view of the last one between a navigation bar
 * and a toolbar. Push, Pop and PopToRoot change the stack first and then call Show, which swaps
 * the views, refreshes both bars and brackets the swap with appearance transitions. Layout later
 * places the bars and gives the top view what remains. The stack keeps at least its root, since
 * popping stops there.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "foundation/core/KorviError.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/TabBarController.h"

namespace korvi::ui {

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
    : bar_(std::make_shared<NavigationBar>()), toolbar_(std::make_shared<Toolbar>()) {
  if (!root) throw InvalidArgumentError("a navigation controller needs a root controller");
  toolbar_->SetHidden(true);
  stack_.push_back(root);
  AddChild(root);
  bar_->SetTitle(root->Title());
}

std::string NavigationController::TabTitle() const {
  std::string own = ViewController::TabTitle();
  return own.empty() ? stack_.front()->TabTitle() : own;
}

void NavigationController::LoadView() {
  auto view = std::make_shared<ContainerView>(Device::Current().ScreenBounds());
  view->on_layout = [this] { Layout(); };
  SetView(view);
  view->AddSubview(stack_.back()->ViewPtr());
  view->AddSubview(bar_);
  view->AddSubview(toolbar_);
  RefreshToolbar(false);
}

std::vector<ViewController*> NavigationController::AppearanceChildren() const {
  if (stack_.empty()) return {};
  return {stack_.back().get()};
}

void NavigationController::Layout() {
  const Rect b = GetView().Bounds();
  double top = 0, bottom = b.Height();
  bar_->SetFrame({0, 0, b.Width(), NavigationBar::kHeight});
  if (!bar_->Hidden()) top = NavigationBar::kHeight;
  toolbar_->SetFrame({0, b.Height() - Toolbar::kHeight, b.Width(), Toolbar::kHeight});
  if (!toolbar_->Hidden()) bottom -= Toolbar::kHeight;
  // The clamp keeps the height from going negative: if visible bars need 100 points together and
  // the view has 80, bottom - top is -20 and the child gets 0.
  if (ViewController* t = Top()) t->GetView().SetFrame({0, top, b.Width(), std::max(0.0, bottom - top)});
}

void NavigationController::Show(ViewController* leaving, ViewController* coming, bool animated) {
  // While this controller is itself off screen, the stack changes without appearance calls to the
  // children.
  const bool shown = Appearance() == AppearanceState::Appeared || Appearance() == AppearanceState::Appearing;
  // The coming controller's view is loaded before anyone hears of the change.
  if (coming) coming->GetView();
  // Both transitions begin before the views move and end after the bars are updated, with the
  // leaving controller first each time.
  if (shown && leaving) leaving->BeginAppearanceTransition(false, animated);
  if (shown && coming) coming->BeginAppearanceTransition(true, animated);
  if (IsViewLoaded()) {
    // The check on the leaving controller avoids loading a view just to remove it.
    if (leaving && leaving->IsViewLoaded()) leaving->GetView().RemoveFromSuperview();
    // Index 0 puts the view behind the bars, which stay in the container across changes.
    if (coming) GetView().InsertSubview(coming->ViewPtr(), 0);
    GetView().SetNeedsLayout();
    RefreshToolbar(animated);
  }
  bar_->SetTitle(coming ? coming->Title() : std::string());
  bar_->SetLeftItems(coming ? coming->LeftBarItems() : BarItems{});
  bar_->SetRightItems(coming ? coming->RightBarItems() : BarItems{});
  // A tab bar above may step aside for the coming screen, or come back.
  if (TabBarController* tabs = GetTabBarController()) tabs->RefreshTabBar();
  if (shown && leaving) leaving->EndAppearanceTransition();
  if (shown && coming) coming->EndAppearanceTransition();
}

void NavigationController::Push(const std::shared_ptr<ViewController>& controller, bool animated) {
  RequireMainThread("NavigationController::Push");
  if (!controller) throw InvalidArgumentError("no controller to push");
  for (const auto& c : stack_)
    if (c == controller) throw InvalidArgumentError("a controller is already on the navigation stack");
  // Read before the push, because afterwards Top() is the new controller.
  ViewController* leaving = Top();
  stack_.push_back(controller);
  AddChild(controller);
  Show(leaving, controller.get(), animated);
}

std::shared_ptr<ViewController> NavigationController::Pop(bool animated) {
  RequireMainThread("NavigationController::Pop");
  if (stack_.size() <= 1) return nullptr;
  // This reference keeps the controller alive through Show, which works on raw pointers. It leaves
  // its parent only after its disappearance has ended.
  std::shared_ptr<ViewController> gone = stack_.back();
  stack_.pop_back();
  Show(gone.get(), stack_.back().get(), animated);
  gone->RemoveFromParent();
  return gone;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::PopToRoot(bool animated) {
  RequireMainThread("NavigationController::PopToRoot");
  if (stack_.size() <= 1) return {};
  // With a stack of A, B, C, gone becomes B, C and the stack A. Show then gets C as leaving and A
  // as coming, so B gets no appearance calls from it, but B and C both lose their parent.
  std::vector<std::shared_ptr<ViewController>> gone(stack_.begin() + 1, stack_.end());
  stack_.resize(1);
  // Only the visible top takes part in the transition.
  Show(gone.back().get(), stack_.front().get(), animated);
  for (auto& c : gone) c->RemoveFromParent();
  return gone;
}

void NavigationController::SetNavigationBarHidden(bool hidden, bool) {
  bar_->SetHidden(hidden);
  // Without a loaded view there is nothing to lay out yet; Layout reads the hidden flag whenever
  // it runs.
  if (IsViewLoaded()) GetView().SetNeedsLayout();
}

void NavigationController::SetToolbarHidden(bool hidden, bool) {
  toolbar_->SetHidden(hidden);
  if (IsViewLoaded()) GetView().SetNeedsLayout();
}

void NavigationController::RefreshToolbar(bool animated) {
  toolbar_->SetItems(Top() ? Top()->ToolbarItems() : BarItems{}, animated);
}

}  // namespace korvi::ui
