// A view controller: owns one root view (built by LoadView or by an interface
// file of its name), hears its lifecycle (did load, will/did appear and
// disappear, layout, rotation) from its container, and knows its parent,
// children and the controller it presents. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/BarItems.h"
#include "platform/ui/Device.h"
#include "platform/ui/View.h"

namespace korvi::ui {

class NavigationController;
class TabBarController;
class SplitViewController;

enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

class ViewController {
 public:
  ViewController() = default;
  // A controller whose view is built by the interface file of that name.
  explicit ViewController(std::string interface_name) : interface_name_(std::move(interface_name)) {}
  virtual ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The root view, loaded on first use (LoadView, then ViewDidLoad).
  View& GetView();
  const std::shared_ptr<View>& ViewPtr();
  bool IsViewLoaded() const { return view_ != nullptr; }
  const std::string& InterfaceName() const { return interface_name_; }
  // Sets the root view; for LoadView overrides and interface files.
  void SetView(std::shared_ptr<View> view);

  // Lifecycle hooks; the base versions do nothing.
  virtual void ViewDidLoad() {}
  virtual void ViewWillAppear(bool) {}
  virtual void ViewDidAppear(bool) {}
  virtual void ViewWillDisappear(bool) {}
  virtual void ViewDidDisappear(bool) {}
  virtual void ViewWillLayoutSubviews() {}
  virtual void ViewDidLayoutSubviews() {}
  virtual void WillRotateToInterfaceOrientation(InterfaceOrientation) {}
  virtual void DidRotateFromInterfaceOrientation(InterfaceOrientation) {}

  // Containers drive the appearance: a transition begins (will appear or
  // disappear) and ends (did ...), passed on to the visible children.
  void BeginAppearanceTransition(bool appearing, bool animated);
  void EndAppearanceTransition();
  AppearanceState Appearance() const { return appearance_; }
  // The window's rotation, passed down to the visible children.
  void ForwardRotationWillBegin(InterfaceOrientation to);
  void ForwardRotationDidEnd(InterfaceOrientation from);

  // The title the navigation bar shows while this controller is on top.
  const std::string& Title() const { return title_; }
  void SetTitle(std::string title);
  // The title of this controller's tab: its own tab title when set, else its
  // Title() (a navigation controller falls back to its root's).
  virtual std::string TabTitle() const;
  void SetTabTitle(std::string title);
  const BarItems& ToolbarItems() const { return toolbar_items_; }
  // A controller on top of a navigation stack shows these in its toolbar.
  void SetToolbarItems(BarItems items, bool animated = false);
  // A controller on top of a navigation stack shows these at the sides of
  // the navigation bar's title (its edit and add buttons).
  const BarItems& LeftBarItems() const { return left_bar_items_; }
  const BarItems& RightBarItems() const { return right_bar_items_; }
  void SetBarItems(BarItems left, BarItems right);
  bool HidesBottomBarWhenPushed() const { return hides_bottom_bar_; }
  void SetHidesBottomBarWhenPushed(bool hides) { hides_bottom_bar_ = hides; }
  // The appearance: the override when set, else the device's.
  UserInterfaceStyle InterfaceStyle() const;
  void SetOverrideInterfaceStyle(std::optional<UserInterfaceStyle> style) { style_override_ = style; }

  // Containment.
  ViewController* Parent() const { return parent_; }
  const std::vector<std::shared_ptr<ViewController>>& Children() const { return children_; }
  void AddChild(const std::shared_ptr<ViewController>& child);
  void RemoveFromParent();
  NavigationController* GetNavigationController() const;
  TabBarController* GetTabBarController() const;
  SplitViewController* GetSplitViewController() const;

  // Modal presentation: the presented controller's view covers the window.
  void Present(const std::shared_ptr<ViewController>& controller, bool animated);
  void DismissPresented(bool animated);
  ViewController* Presented() const { return presented_.get(); }
  // The presented controller, shared: kept alive by a caller across its own dismissal.
  std::shared_ptr<ViewController> PresentedShared() const { return presented_; }
  ViewController* Presenting() const { return presenting_; }

 protected:
  // Builds the root view: the interface file when the controller has a name,
  // else a plain view. Overrides call SetView.
  virtual void LoadView();
  // The children that appear with this controller.
  virtual std::vector<ViewController*> AppearanceChildren() const;

 private:
  std::string interface_name_;
  std::shared_ptr<View> view_;
  AppearanceState appearance_ = AppearanceState::Disappeared;
  bool transition_animated_ = false;
  void TitlesChanged();
  std::string title_;
  std::string tab_title_;
  BarItems toolbar_items_;
  BarItems left_bar_items_;
  BarItems right_bar_items_;
  bool hides_bottom_bar_ = false;
  std::optional<UserInterfaceStyle> style_override_;
  ViewController* parent_ = nullptr;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<ViewController> presented_;
  ViewController* presenting_ = nullptr;
};

// A view that calls back when laid out: the root view of the containers.
class ContainerView : public View {
 public:
  using View::View;
  std::function<void()> on_layout;
  void LayoutSubviews() override {
    if (on_layout) on_layout();
  }
};

}  // namespace korvi::ui
