// Controllers behind the tabs of a tab bar; only the selected one is shown,
// above the tab bar the user switches tabs with. The bar steps aside (and the
// selected tab takes the whole height) while a controller pushed onto the
// selected tab's navigation stack hides the bottom bar. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/TabBar.h"
#include "platform/ui/ViewController.h"

namespace korvi::ui {

class TabBarController : public ViewController {
 public:
  static constexpr double kTabBarHeight = TabBar::kHeight;
  TabBarController();
  ~TabBarController() override;

  // Replaces the tabs; the first is selected.
  void SetViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
  const std::vector<std::shared_ptr<ViewController>>& ViewControllers() const { return tabs_; }
  int SelectedIndex() const { return selected_; }
  ViewController* Selected() const;
  // Selecting from code or by the user's tap on a tab; an index outside the
  // tabs is refused with InvalidArgumentError.
  void SetSelectedIndex(int index);
  bool SelectByUser(int index);

  TabBar& Bar() { return *bar_; }
  const TabBar& Bar() const { return *bar_; }
  bool TabBarHidden() const { return bar_->Hidden(); }
  // Brings the bar in line with the tabs (titles, selection, whether it is
  // shown); the tabs' controllers call it when their titles or stacks change.
  void RefreshTabBar();

 protected:
  void LoadView() override;
  std::vector<ViewController*> AppearanceChildren() const override;

 private:
  bool SelectedTabHidesBar() const;
  void Layout();
  std::shared_ptr<TabBar> bar_;
  std::vector<std::shared_ptr<ViewController>> tabs_;
  int selected_ = -1;
};

}  // namespace korvi::ui
