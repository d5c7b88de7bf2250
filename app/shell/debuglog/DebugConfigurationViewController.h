// The debug-logging page: the log files (size, delete, share), a note, the
// global log level, the module preset and one switch per log module. Every
// change applies to the next log call and is stored at once.
//
// Threads: main thread only. AskChoice puts its alert up and returns; the
// answer comes later, from the alert's button.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/debuglog/DebugCells.h"
#include "platform/ui/TableView.h"

namespace korvi {

class DebugConfigurationViewController : public ui::TableViewController {
 public:
  static constexpr int kSections = 5;
  static constexpr int kLogFilesSection = 0;
  static constexpr int kInfoSection = 1;
  static constexpr int kLevelSection = 2;
  static constexpr int kPresetSection = 3;
  static constexpr int kModulesSection = 4;

  DebugConfigurationViewController();
  ~DebugConfigurationViewController() override;

  const std::vector<uint64_t>& ModuleBits() const { return module_bits_; }
  const std::array<uint64_t, 6>& PresetMasks() const { return preset_masks_; }
  DebugLogFilesTableViewCell* LogFilesCell() const { return log_files_cell_.get(); }
  DebugTypeTableViewCell* PresetCell() const { return preset_cell_.get(); }

  void ViewDidLoad() override;
  void ViewDidAppear(bool animated) override;

  int NumberOfSections(ui::TableView&) override { return kSections; }
  int NumberOfRows(ui::TableView& table, int section) override;
  std::shared_ptr<ui::TableViewCell> CellForRow(ui::TableView& table, ui::IndexPath path) override;
  double HeightForRow(ui::TableView& table, ui::IndexPath path) override;
  bool CanEditRow(ui::TableView&, ui::IndexPath) override { return false; }

  // The cells' event handlers.
  void ToggleLogModule(const DebugModulesTableViewCell::Args& args);
  void ApplyLogPreset(const DebugTypeTableViewCell::Args& args);
  void SyncPresetSelection(uint64_t mask);
  void DeleteLogs();
  void ShareLogs();
  // Shows an alert with a first (default) button and further (cancel)
  // buttons; once the user chose, `answered` gets true for the first. It is
  // not called when the page has gone meanwhile.
  void AskChoice(const std::string& title, const std::string& message, const std::string& first,
                 const std::vector<std::string>& further, std::function<void(bool first)> answered);

 private:
  DebugLogFilesTableViewCell& EnsureLogFilesCell();
  DebugTypeTableViewCell& EnsurePresetCell();

  const std::array<uint64_t, 6> preset_masks_;
  std::vector<uint64_t> module_bits_;
  std::shared_ptr<DebugLogFilesTableViewCell> log_files_cell_;
  std::shared_ptr<DebugTypeTableViewCell> preset_cell_;
  std::vector<Subscription> special_subscriptions_;
  // One subscription per module cell ever made: a cell handed out again keeps
  // its one subscription, so a flip is handled once.
  std::map<const DebugModulesTableViewCell*, Subscription> module_subscriptions_;
  bool updating_switches_ = false;
  bool suppress_preset_event_ = false;
  // Answers to AskChoice hold it weakly: it goes with the page.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvi
