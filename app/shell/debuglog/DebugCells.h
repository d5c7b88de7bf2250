// The four cells of the debug-logging page: the log files' size with delete
// and share, the global log level, the module preset and one switch per log
// module. Each cell makes its own controls (its outlets) and raises events
// with itself as sender. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/core/Event.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ValueControls.h"

namespace korvi {

class DebugLogFilesTableViewCell : public ui::TableViewCell {
 public:
  struct Args {
    DebugLogFilesTableViewCell* sender;
  };
  // Shows the size at once.
  DebugLogFilesTableViewCell();

  Event<Args> DeleteRequested;
  Event<Args> ShareRequested;

  ui::Label& LogFilesSize() { return *size_; }
  ui::Button& DeleteButton() { return *delete_; }
  ui::Button& ShareButton() { return *share_; }
  // The button actions.
  void DeleteLogsAction() { DeleteRequested.Raise({this}); }
  void ShareLogsAction() { ShareRequested.Raise({this}); }
  // The log files' size (AppLogSetup) in the label.
  void UpdateSize();
  // The label's text for a size in bytes.
  static std::string SizeText(int64_t bytes);

 private:
  std::shared_ptr<ui::Label> caption_;
  std::shared_ptr<ui::Label> size_;
  std::shared_ptr<ui::Button> delete_;
  std::shared_ptr<ui::Button> share_;
};

class DebugLevelTableViewCell : public ui::TableViewCell {
 public:
  // Five segments, the global level selected; choosing one sets and stores the level.
  DebugLevelTableViewCell();
  ui::SegmentedControl& DebugLevelEntry() { return *entry_; }

 private:
  std::shared_ptr<ui::Label> caption_;
  std::shared_ptr<ui::SegmentedControl> entry_;
};

class DebugTypeTableViewCell : public ui::TableViewCell {
 public:
  struct Args {
    DebugTypeTableViewCell* sender;
    int index;
  };
  // Six preset segments.
  DebugTypeTableViewCell();

  Event<Args> SelectionChanged;
  ui::SegmentedControl& DebugTypeEntry() { return *entry_; }
  int SelectedIndex() const { return entry_->SelectedIndex(); }
  // From code: raises nothing.
  void SetSelectedIndex(int index) { entry_->SetSelectedIndex(index); }

 private:
  std::shared_ptr<ui::Label> caption_;
  std::shared_ptr<ui::SegmentedControl> entry_;
};

class DebugModulesTableViewCell : public ui::TableViewCell {
 public:
  struct Args {
    DebugModulesTableViewCell* sender;
    bool on;
  };
  DebugModulesTableViewCell();

  Event<Args> EnableChanged;
  ui::Label& ModuleNameDisplay() { return *name_; }
  ui::Switch& ModuleDebugEnableEntry() { return *switch_; }
  std::string ModuleName() const { return name_->Text(); }
  void SetModuleName(std::string name) { name_->SetText(std::move(name)); }
  bool ModuleEnabled() const { return switch_->On(); }
  void SetModuleEnabled(bool on) { switch_->SetOn(on); }
  // The switch's action.
  void EnableAction() { EnableChanged.Raise({this, switch_->On()}); }

 private:
  std::shared_ptr<ui::Label> name_;
  std::shared_ptr<ui::Switch> switch_;
};

}  // namespace korvi
