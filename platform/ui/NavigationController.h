// A stack of controllers with a navigation bar on top and an optional toolbar
// at the bottom; only the top controller's view is shown. Pushing and popping
// drive the appearance of the controllers that come and go. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/BarItems.h"
#include "platform/ui/ViewController.h"

namespace korvi::ui {

class NavigationController : public ViewController {
 public:
  explicit NavigationController(std::shared_ptr<ViewController> root);

  void Push(const std::shared_ptr<ViewController>& controller, bool animated);
  // Removes the top controller; null when only the root is left.
  std::shared_ptr<ViewController> Pop(bool animated);
  // Removes every controller above the root; returns them, bottom first.
  std::vector<std::shared_ptr<ViewController>> PopToRoot(bool animated);
  ViewController* Top() const { return stack_.empty() ? nullptr : stack_.back().get(); }
  const std::vector<std::shared_ptr<ViewController>>& Stack() const { return stack_; }

  NavigationBar& Bar() { return *bar_; }
  bool NavigationBarHidden() const { return bar_->Hidden(); }
  void SetNavigationBarHidden(bool hidden, bool animated = false);
  Toolbar& GetToolbar() { return *toolbar_; }
  bool ToolbarHidden() const { return toolbar_->Hidden(); }
  void SetToolbarHidden(bool hidden, bool animated = false);
  // The toolbar shows the top controller's items.
  void RefreshToolbar(bool animated);
  // Its own tab title when set, else its Title(), else the root's tab title.
  std::string TabTitle() const override;

 protected:
  void LoadView() override;
  std::vector<ViewController*> AppearanceChildren() const override;

 private:
  void Show(ViewController* leaving, ViewController* coming, bool animated);
  void Layout();
  std::vector<std::shared_ptr<ViewController>> stack_;
  std::shared_ptr<NavigationBar> bar_;
  std::shared_ptr<Toolbar> toolbar_;
};

}  // namespace korvi::ui
