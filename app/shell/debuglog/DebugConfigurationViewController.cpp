/*
 * Runs the debug-logging page as a table of five sections and carries out what its cells ask for.
 * The logger's module mask is the shared state: a module switch changes one bit of it, a preset
 * replaces it whole, and after either the other control is brought into line. Two flags keep these
 * updates from setting each other off. Deleting and sharing work on the log files and go through
 * alerts whose answers arrive later, so their callbacks check that the page still exists.
 */
#include "app/shell/debuglog/DebugConfigurationViewController.h"

#include "app/shell/debuglog/DebugLogTexts.h"
#include "app/shell/startup/AppLogSetup.h"
#include "foundation/core/KorviError.h"
#include "foundation/logging/LogConfiguration.h"
#include "foundation/logging/LogModules.h"
#include "foundation/logging/Logger.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Device.h"
#include "platform/ui/TabBarController.h"

namespace korvi {

namespace text = debug_log_text;

// Fixes the row order of the module section: row r stands for module_bits_[r], and the cells' tags
// rely on this staying unchanged while the page lives.
DebugConfigurationViewController::DebugConfigurationViewController() : preset_masks_(text::kPresetMasks) {
  for (const auto& [bit, name] : LogModuleNames()) module_bits_.push_back(bit);
}

// The handlers capture this, so their subscriptions are let go while the other members are still
// intact.
DebugConfigurationViewController::~DebugConfigurationViewController() {
  special_subscriptions_.clear();
  module_subscriptions_.clear();
}

void DebugConfigurationViewController::ViewDidLoad() {
  ui::TableViewController::ViewDidLoad();
  const auto& device = ui::Device::Current();
  if (device.Idiom() == ui::UserInterfaceIdiom::Pad && device.SystemMajorVersion() >= 7) {
    if (auto* tabs = GetTabBarController()) {
      auto& table = GetTableView();
      ui::EdgeInsets insets = table.ContentInset();
      // Added to the inset already there, so the last rows can scroll clear of the tab bar.
      insets.bottom += tabs->kTabBarHeight;
      table.SetContentInset(insets);
    }
  }
}

// The size and the mask can both change while the page is out of sight, so they are read again on
// each appearance. The Ensure calls create the cells if the table has not asked for them yet.
void DebugConfigurationViewController::ViewDidAppear(bool animated) {
  ui::TableViewController::ViewDidAppear(animated);
  EnsureLogFilesCell().UpdateSize();
  SyncPresetSelection(Logger::ModuleMask());
}

int DebugConfigurationViewController::NumberOfRows(ui::TableView&, int section) {
  switch (section) {
    case kLogFilesSection:
    case kInfoSection:
    case kLevelSection:
    case kPresetSection: return 1;
    case kModulesSection: return static_cast<int>(module_bits_.size());
    default: return 0;
  }
}

// The two special cells are made once and kept; they carry no reuse
// identifier, so the table never hands them out for another row.
DebugLogFilesTableViewCell& DebugConfigurationViewController::EnsureLogFilesCell() {
  if (!log_files_cell_) {
    log_files_cell_ = std::make_shared<DebugLogFilesTableViewCell>();
    special_subscriptions_.push_back(log_files_cell_->DeleteRequested.Subscribe([this](const auto&) { DeleteLogs(); }));
    special_subscriptions_.push_back(log_files_cell_->ShareRequested.Subscribe([this](const auto&) { ShareLogs(); }));
  }
  return *log_files_cell_;
}

DebugTypeTableViewCell& DebugConfigurationViewController::EnsurePresetCell() {
  if (!preset_cell_) {
    preset_cell_ = std::make_shared<DebugTypeTableViewCell>();
    // Subscribed only when the cell is created; doing it on each call would run ApplyLogPreset
    // several times for one choice.
    special_subscriptions_.push_back(
        preset_cell_->SelectionChanged.Subscribe([this](const DebugTypeTableViewCell::Args& args) {
          ApplyLogPreset(args);
        }));
  }
  return *preset_cell_;
}

std::shared_ptr<ui::TableViewCell> DebugConfigurationViewController::CellForRow(ui::TableView& table,
                                                                                ui::IndexPath path) {
  // An unknown section counts zero rows, so this check turns it away too. It also keeps path.row a
  // valid index into module_bits_ below.
  if (path.row < 0 || path.row >= NumberOfRows(table, path.section)) return nullptr;
  switch (path.section) {
    case kLogFilesSection:
      EnsureLogFilesCell();
      return log_files_cell_;
    case kInfoSection: {
      auto cell = table.DequeueReusableCell(std::string(text::kInfoCellId));
      if (!cell) cell = std::make_shared<ui::TableViewCell>(std::string(text::kInfoCellId));
      cell->TextLabel().SetText(std::string(text::kInfoText));
      return cell;
    }
    case kLevelSection: {
      auto cell = table.DequeueReusableCell(std::string(text::kLevelCellId));
      if (!cell) cell = std::make_shared<DebugLevelTableViewCell>();
      return cell;
    }
    case kPresetSection:
      EnsurePresetCell();
      return preset_cell_;
    case kModulesSection: {
      auto found = table.DequeueReusableCell(std::string(text::kModuleCellId));
      auto cell = found ? std::dynamic_pointer_cast<DebugModulesTableViewCell>(found)
                        : std::make_shared<DebugModulesTableViewCell>();
      // The cast gives null when the table hands back a cell of another class under the module
      // identifier.
      if (!cell) throw InvalidCastError("the module list was handed a cell of another class");
      const uint64_t bit = module_bits_[static_cast<std::size_t>(path.row)];
      const auto& names = LogModuleNames();
      const auto name = names.find(bit);
      // A reused cell still carries the name, switch and tag of its former row, so all three are
      // written each time.
      cell->SetModuleName(name == names.end() ? std::string() : name->second);
      cell->SetModuleEnabled((bit & Logger::ModuleMask()) != 0);
      // ToggleLogModule finds the module through this tag. That is why one subscription per cell
      // is enough, whichever row the cell serves later.
      cell->SetTag(path.row);
      if (!module_subscriptions_.contains(cell.get())) {
        module_subscriptions_[cell.get()] = cell->EnableChanged.Subscribe(
            [this](const DebugModulesTableViewCell::Args& args) { ToggleLogModule(args); });
      }
      return cell;
    }
    default: return nullptr;
  }
}

double DebugConfigurationViewController::HeightForRow(ui::TableView& table, ui::IndexPath path) {
  // The height of the cell the row would get; no cell, no height.
  if (path.row < 0 || path.row >= NumberOfRows(table, path.section)) return 0;
  // A cell that is absent or not yet laid out has no usable height and falls through to the
  // default.
  if (auto* cell = table.CellAt(path); cell != nullptr && cell->Frame().size.height > 0) {
    return cell->Frame().size.height;
  }
  return ui::TableViewCell::kDefaultHeight;
}

// Changes one bit and leaves the rest. With the Network mask 0x0C007F00, switching on 0x200000
// gives 0x0C207F00, which equals no preset, so the control moves to Custom; switching it off again
// brings back Network.
void DebugConfigurationViewController::ToggleLogModule(const DebugModulesTableViewCell::Args& args) {
  if (updating_switches_ || args.sender == nullptr) return;
  const int row = args.sender->Tag();
  if (row < 0 || static_cast<std::size_t>(row) >= module_bits_.size()) return;
  const uint64_t bit = module_bits_[static_cast<std::size_t>(row)];
  const uint64_t mask = args.on ? (Logger::ModuleMask() | bit) : (Logger::ModuleMask() & ~bit);
  Logger::SetModuleMask(mask);
  SyncPresetSelection(mask);
  LogConfiguration::SaveModuleMask();
}

// Selects the first preset whose mask is exactly equal; a partial match does not count. 0x200000
// selects index 4, while 0x200100 finds no match and keeps the Custom index set beforehand.
void DebugConfigurationViewController::SyncPresetSelection(uint64_t mask) {
  auto& preset = EnsurePresetCell();
  int index = text::kCustomPreset;
  for (std::size_t i = 0; i < preset_masks_.size(); ++i) {
    if (preset_masks_[i] == mask) {
      index = static_cast<int>(i);
      break;
    }
  }
  // While this is set, ApplyLogPreset ignores the preset cell's event, so showing a preset can't
  // apply and save it.
  suppress_preset_event_ = true;
  preset.SetSelectedIndex(index);
  suppress_preset_event_ = false;
}

// Custom is turned away before the mask is touched, so choosing it neither changes nor saves
// anything. The same check keeps the index inside preset_masks_.
void DebugConfigurationViewController::ApplyLogPreset(const DebugTypeTableViewCell::Args& args) {
  if (suppress_preset_event_ || args.sender == nullptr) return;
  const int index = args.sender->SelectedIndex();
  if (index < 0 || index >= text::kCustomPreset) return;
  const uint64_t mask = preset_masks_[static_cast<std::size_t>(index)];
  Logger::SetModuleMask(mask);
  // Only the switches on screen change now; the others take the mask when
  // they are next shown.
  updating_switches_ = true;
  auto& table = GetTableView();
  for (std::size_t r = 0; r < module_bits_.size(); ++r) {
    // The flag set above makes ToggleLogModule return early; otherwise a switch reporting its
    // change here would write the mask and move the preset midway. CellAt may give no cell for a
    // row, which is then skipped.
    auto* cell = dynamic_cast<DebugModulesTableViewCell*>(table.CellAt({kModulesSection, static_cast<int>(r)}));
    if (cell != nullptr) cell->SetModuleEnabled((module_bits_[r] & mask) != 0);
  }
  updating_switches_ = false;
  LogConfiguration::SaveModuleMask();
}

// Returns as soon as the question is up; the deletion happens in the callback. The size is
// refreshed first so that the user decides on a current figure.
void DebugConfigurationViewController::DeleteLogs() {
  EnsureLogFilesCell().UpdateSize();
  AskChoice(std::string(text::kDeleteTitle), std::string(text::kDeleteMessage), std::string(text::kDeleteConfirm),
            {std::string(text::kDeleteCancel)}, [this](bool confirmed) {
              if (!confirmed) return;
              AppLogSetup::DeleteLogFiles();
              // Read again rather than set to zero, since the file being written stays.
              EnsureLogFilesCell().UpdateSize();
            });
}

void DebugConfigurationViewController::ShareLogs() {
  EnsureLogFilesCell().UpdateSize();
  if (AppLogSetup::GetLogFiles().empty()) {
    AskChoice(std::string(text::kNoFilesTitle), std::string(text::kNoFilesMessage), std::string(text::kOkButton), {},
              {});
    return;
  }
  // Packing can fail even though files exist; the alert then keeps the title but gives the other
  // message.
  const auto archive = AppLogSetup::CreateShareArchive();
  if (!archive) {
    AskChoice(std::string(text::kNoFilesTitle), std::string(text::kPackFailedMessage), std::string(text::kOkButton),
              {}, {});
    return;
  }
  auto sheet = std::make_shared<ui::ActivityViewController>(std::vector<std::filesystem::path>{*archive});
  // On a tablet the sheet is a popover and needs a point to attach to, here an empty rectangle at
  // (0, 20).
  if (ui::Device::Current().Idiom() == ui::UserInterfaceIdiom::Pad) {
    sheet->SetPopoverAnchor({text::kShareAnchorX, text::kShareAnchorY, 0, 0});
  }
  ui::PresentationContext(*this).Present(sheet, true);
}

void DebugConfigurationViewController::AskChoice(const std::string& title, const std::string& message,
                                                 const std::string& first, const std::vector<std::string>& further,
                                                 std::function<void(bool first)> answered) {
  auto alert = std::make_shared<ui::AlertController>(title, message);
  const std::weak_ptr<bool> alive = alive_;
  // Each button gets its own copy of this closure. The weak pointer is tested before the call
  // because the callbacks passed in use the page; an empty callback, as for the plain OK alerts,
  // is skipped.
  auto answer = [alive, answered = std::move(answered)](bool chosen) {
    if (answered && !alive.expired()) answered(chosen);
  };
  alert->AddAction({first, ui::AlertActionStyle::Default, [answer] { answer(true); }});
  for (const auto& label : further) alert->AddAction({label, ui::AlertActionStyle::Cancel, [answer] { answer(false); }});
  ui::PresentationContext(*this).Present(alert, true);
}

}  // namespace korvi
