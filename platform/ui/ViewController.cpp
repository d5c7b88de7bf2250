/*
 * Loads a controller's root view on first use and passes appearance changes and rotations down to
 * its children and to the controller it presents. The view, children and presented controller are
 * owned through shared pointers; the links back up are raw pointers, cleared when the owner lets
 * go or is destroyed. BeginAppearanceTransition and EndAppearanceTransition work as a pair, with
 * the state between them kept in appearance_. Title and bar item changes travel the other way, up
 * to the enclosing navigation and tab containers.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "foundation/core/KorviError.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace korvi::ui {

ViewController::~ViewController() {
  // The view may since have been given to another controller, whose link must stay.
  if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
  for (auto& child : children_) child->parent_ = nullptr;
  if (presented_) presented_->presenting_ = nullptr;
}

View& ViewController::GetView() { return *ViewPtr(); }

const std::shared_ptr<View>& ViewController::ViewPtr() {
  if (!view_) {
    RequireMainThread("ViewController::GetView");
    // An override of LoadView must not call GetView before SetView, or loading starts again
    // without end. ViewDidLoad may call it, because view_ is set by then.
    LoadView();
    if (!view_) throw InvalidOperationError("a view controller's LoadView set no view");
    ViewDidLoad();
  }
  return view_;
}

void ViewController::SetView(std::shared_ptr<View> view) {
  if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
  view_ = std::move(view);
  if (view_) view_->controller_ = this;
}

void ViewController::LoadView() {
  if (!interface_name_.empty()) {
    SetView(InterfaceFiles::Load(interface_name_, this));
    return;
  }
  SetView(std::make_shared<View>(Device::Current().ScreenBounds()));
}

std::vector<ViewController*> ViewController::AppearanceChildren() const {
  std::vector<ViewController*> out;
  for (const auto& c : children_) out.push_back(c.get());
  return out;
}

void ViewController::BeginAppearanceTransition(bool appearing, bool animated) {
  RequireMainThread("ViewController::BeginAppearanceTransition");
  const AppearanceState target = appearing ? AppearanceState::Appearing : AppearanceState::Disappearing;
  // Repeated requests stop here, before reaching the children. A reversal midway is let through:
  // Begin(true), Begin(false), End gives will appear, will disappear, did disappear, with no did
  // appear.
  if (appearance_ == target) return;
  if (appearing && appearance_ == AppearanceState::Appeared) return;
  if (!appearing && appearance_ == AppearanceState::Disappeared) return;
  // Loaded first so that ViewDidLoad comes before ViewWillAppear.
  GetView();
  appearance_ = target;
  transition_animated_ = animated;
  if (appearing)
    ViewWillAppear(animated);
  else
    ViewWillDisappear(animated);
  for (ViewController* child : AppearanceChildren()) child->BeginAppearanceTransition(appearing, animated);
  if (presented_) presented_->BeginAppearanceTransition(appearing, animated);
}

void ViewController::EndAppearanceTransition() {
  if (appearance_ == AppearanceState::Appearing) {
    appearance_ = AppearanceState::Appeared;
    ViewDidAppear(transition_animated_);
  } else if (appearance_ == AppearanceState::Disappearing) {
    appearance_ = AppearanceState::Disappeared;
    ViewDidDisappear(transition_animated_);
  } else {
    // No transition is open, so an extra End calls no hook and is not passed on.
    return;
  }
  for (ViewController* child : AppearanceChildren()) child->EndAppearanceTransition();
  if (presented_) presented_->EndAppearanceTransition();
}

void ViewController::ForwardRotationWillBegin(InterfaceOrientation to) {
  WillRotateToInterfaceOrientation(to);
  for (ViewController* child : AppearanceChildren()) child->ForwardRotationWillBegin(to);
  if (presented_) presented_->ForwardRotationWillBegin(to);
}

void ViewController::ForwardRotationDidEnd(InterfaceOrientation from) {
  DidRotateFromInterfaceOrientation(from);
  for (ViewController* child : AppearanceChildren()) child->ForwardRotationDidEnd(from);
  if (presented_) presented_->ForwardRotationDidEnd(from);
}

void ViewController::SetTitle(std::string title) {
  title_ = std::move(title);
  TitlesChanged();
}

std::string ViewController::TabTitle() const { return tab_title_.empty() ? title_ : tab_title_; }

void ViewController::SetTabTitle(std::string title) {
  tab_title_ = std::move(title);
  TitlesChanged();
}

// The bars that show this controller's titles follow them at once.
void ViewController::TitlesChanged() {
  // The navigation bar is touched only for its top controller, but the tab bar is refreshed for
  // any descendant, since a tab's title may come from deeper down.
  if (NavigationController* nav = GetNavigationController(); nav && nav->Top() == this) nav->Bar().SetTitle(title_);
  if (TabBarController* tabs = GetTabBarController()) tabs->RefreshTabBar();
}

void ViewController::SetToolbarItems(BarItems items, bool animated) {
  toolbar_items_ = std::move(items);
  if (NavigationController* nav = GetNavigationController()) nav->RefreshToolbar(animated);
}

void ViewController::SetBarItems(BarItems left, BarItems right) {
  left_bar_items_ = std::move(left);
  right_bar_items_ = std::move(right);
  if (NavigationController* nav = GetNavigationController(); nav && nav->Top() == this) {
    nav->Bar().SetLeftItems(left_bar_items_);
    nav->Bar().SetRightItems(right_bar_items_);
  }
}

UserInterfaceStyle ViewController::InterfaceStyle() const {
  return style_override_ ? *style_override_ : Device::Current().InterfaceStyle();
}

// Links the two controllers only: placing the child's view and driving its appearance are left to
// the container.
void ViewController::AddChild(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this) throw InvalidArgumentError("a controller cannot hold itself");
  if (child->parent_ == this) return;
  child->RemoveFromParent();
  children_.push_back(child);
  child->parent_ = this;
}

void ViewController::RemoveFromParent() {
  ViewController* parent = parent_;
  if (!parent) return;
  parent_ = nullptr;
  auto& list = parent->children_;
  // The parent's list may hold the last reference: release it last.
  std::shared_ptr<ViewController> keep;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == this; });
  if (it != list.end()) {
    // The reference is released on return and may then destroy this controller, so no member may
    // be used once keep is gone.
    keep = std::move(*it);
    list.erase(it);
  }
}

// The search starts at the parent and stops at the nearest match, so a navigation controller does
// not find itself.
NavigationController* ViewController::GetNavigationController() const {
  for (ViewController* p = parent_; p; p = p->parent_)
    if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
  return nullptr;
}

TabBarController* ViewController::GetTabBarController() const {
  for (ViewController* p = parent_; p; p = p->parent_)
    if (auto* tab = dynamic_cast<TabBarController*>(p)) return tab;
  return nullptr;
}

SplitViewController* ViewController::GetSplitViewController() const {
  for (ViewController* p = parent_; p; p = p->parent_)
    if (auto* split = dynamic_cast<SplitViewController*>(p)) return split;
  return nullptr;
}

void ViewController::Present(const std::shared_ptr<ViewController>& controller, bool animated) {
  RequireMainThread("ViewController::Present");
  if (!controller) throw InvalidArgumentError("no controller to present");
  if (presented_) throw InvalidOperationError("a controller presents one other at a time");
  Window* window = GetView().GetWindow();
  const bool shown = appearance_ == AppearanceState::Appeared;
  // The covered controller disappears before the presented one is linked, so
  // the transition is not passed on to it.
  if (shown) BeginAppearanceTransition(false, animated);
  controller->presenting_ = this;
  if (shown) controller->BeginAppearanceTransition(true, animated);
  View& cover = controller->GetView();
  // Without a window the view is not placed, though the two controllers are still linked. The
  // presenter's own view stays in the window beneath the cover.
  if (window) {
    cover.SetFrame(window->Bounds());
    window->AddSubview(controller->ViewPtr());
  }
  // Hooks run in the order presenter will disappear, presented will appear, presenter did
  // disappear, presented did appear.
  if (shown) {
    EndAppearanceTransition();
    controller->EndAppearanceTransition();
  }
  // Linked last, because EndAppearanceTransition would pass the presenter's end on to presented_
  // as well.
  presented_ = controller;
}

void ViewController::DismissPresented(bool animated) {
  RequireMainThread("ViewController::DismissPresented");
  // Unlinked first, so the presenter's return below is not passed on to the leaving controller,
  // and a second dismissal from one of its hooks finds nothing. The local reference keeps it alive
  // until the end.
  std::shared_ptr<ViewController> gone = std::exchange(presented_, nullptr);
  if (!gone) return;
  const bool shown = gone->Appearance() == AppearanceState::Appeared;
  if (shown) gone->BeginAppearanceTransition(false, animated);
  if (gone->IsViewLoaded()) gone->GetView().RemoveFromSuperview();
  gone->presenting_ = nullptr;
  // Unlike in Present, the leaving controller finishes disappearing before the presenter begins to
  // appear.
  if (shown) {
    gone->EndAppearanceTransition();
    BeginAppearanceTransition(true, animated);
    EndAppearanceTransition();
  }
}

}  // namespace korvi::ui
