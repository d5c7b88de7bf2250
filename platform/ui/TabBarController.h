// Controllers behind the tabs of a tab bar; only the selected one is shown.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"

namespace korvi::ui {

class TabBarController : public ViewController {
 public:
  static constexpr double kTabBarHeight = 49;
  // Replaces the tabs; the first is selected.
  void SetViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
  const std::vector<std::shared_ptr<ViewController>>& ViewControllers() const { return tabs_; }
  int SelectedIndex() const { return selected_; }
  ViewController* Selected() const;
  // Selecting from code or by the user's tap on a tab; an index outside the
  // tabs is refused with InvalidArgumentError.
  void SetSelectedIndex(int index);
  bool SelectByUser(int index);

 protected:
  void LoadView() override;
  std::vector<ViewController*> AppearanceChildren() const override;

 private:
  void Layout();
  std::vector<std::shared_ptr<ViewController>> tabs_;
  int selected_ = -1;
};

}  // namespace korvi::ui
