// The settings area: a split view whose list pane stays visible in every
// orientation, and the settings root list that shows the app's version and,
// on a tablet, opens the first settings page in the detail pane.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/shell/helpers/SplitViewDelegate.h"
#include "platform/ui/Label.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TableView.h"

namespace korvi {

class ConfigurationSplitViewController : public ui::SplitViewController {
 public:
  // Side by side: both panes shown.
  static constexpr int kDisplayModeAllVisible = 2;

  ConfigurationSplitViewController() { SetDelegate(&delegate_); }
  ~ConfigurationSplitViewController() override { SetDelegate(nullptr); }

  void ViewDidLoad() override;
  // The display mode asked for on a tablet; 0 (automatic) elsewhere.
  int PreferredDisplayMode() const { return preferred_display_mode_; }

 private:
  SplitViewDelegate delegate_;
  int preferred_display_mode_ = 0;
};

class ConfigurationViewController : public ui::TableViewController {
 public:
  // The settings pages' segue: opens the page of a row in the detail pane.
  std::function<void(ui::IndexPath)> PerformPageSegue;

  ui::Label* AboutVersionDisplay() const { return about_version_.get(); }
  void SetAboutVersionDisplay(std::shared_ptr<ui::Label> label) { about_version_ = std::move(label); }

  // Shows the bundle's version (a version that is not a text is an
  // InvalidCastError), chooses the first page's row and, on a tablet, opens
  // that page.
  void ViewDidLoad() override;

  // The list: the settings pages (section 0, see SettingsTexts.h), then the
  // app's version (section 1). Choosing a page performs the page segue.
  int NumberOfSections(ui::TableView&) override { return 2; }
  int NumberOfRows(ui::TableView&, int section) override;
  std::shared_ptr<ui::TableViewCell> CellForRow(ui::TableView& table, ui::IndexPath path) override;
  void DidSelectRow(ui::TableView& table, ui::IndexPath path) override;

 private:
  std::shared_ptr<ui::Label> about_version_;
};

}  // namespace korvi
