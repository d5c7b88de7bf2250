/*
 * Fills the settings root list and, on a tablet, asks for both panes of the split view. Loading
 * the root list writes the version into a label the controller keeps, selects the first row and,
 * on a tablet, calls PerformPageSegue for it; later taps in section 0 go through the same
 * callback. The label is shared by loading and by the about row, so whichever runs first creates
 * it if none was set.
 */
#include "app/shell/settings/ConfigurationScreens.h"

#include <fmt/format.h>

#include "app/shell/launch/ShellTexts.h"
#include "app/shell/settings/SettingsTexts.h"
#include "foundation/settings/ConfigStore.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Device.h"

namespace korvi {

void ConfigurationSplitViewController::ViewDidLoad() {
  SplitViewController::ViewDidLoad();
  if (ui::Device::Current().Idiom() == ui::UserInterfaceIdiom::Pad) preferred_display_mode_ = kDisplayModeAllVisible;
}

void ConfigurationViewController::ViewDidLoad() {
  TableViewController::ViewDidLoad();
  const ui::PlistValue info = ui::Bundle::Main().InfoDictionary();
  const ui::PlistValue* version = info.IsDict() ? info.Find(std::string(shell_text::kVersionInfoKey)) : nullptr;
  // A version of another kind is a broken bundle (InvalidCastError); a program
  // without an information dictionary (the desktop build) shows its own.
  const std::string text = version != nullptr ? version->AsString() : ConfigStore::Version().ToString();
  if (!about_version_) about_version_ = std::make_shared<ui::Label>();
  about_version_->SetText(fmt::format(fmt::runtime(shell_text::kVersionLabelFormat), text));
  // The first page is the one the area shows first: its row shows as chosen.
  const ui::IndexPath first{0, 0};
  GetTableView().SelectRow(first, true);
  // Besides selecting the row, the segue is called here directly. The callback must be set before
  // the view loads, or no page opens at the start; the test also avoids calling an empty
  // std::function, which would throw.
  if (ui::Device::Current().Idiom() == ui::UserInterfaceIdiom::Pad && PerformPageSegue) PerformPageSegue(first);
}

int ConfigurationViewController::NumberOfRows(ui::TableView&, int section) {
  if (section == 0) return settings_text::kPageCount;
  return section == 1 ? 1 : 0;
}

std::shared_ptr<ui::TableViewCell> ConfigurationViewController::CellForRow(ui::TableView& table, ui::IndexPath path) {
  if (path.section == 0 && path.row >= 0 && path.row < settings_text::kPageCount) {
    const std::string id(settings_text::kPageCellId);
    auto cell = table.DequeueReusableCell(id);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(id);
    // Set for new and reused cells alike, since a reused one may still carry another row's title.
    cell->TextLabel().SetText(std::string(settings_text::kPageTitles[static_cast<std::size_t>(path.row)]));
    cell->SetAccessory(ui::CellAccessory::DisclosureIndicator);
    return cell;
  }
  if (path.section == 1 && path.row == 0) {
    // The about row shows the version label itself.
    auto cell = std::make_shared<ui::TableViewCell>(std::string(settings_text::kAboutCellId));
    if (!about_version_) about_version_ = std::make_shared<ui::Label>();
    // The same label goes into a new cell each time this row is built, so it is first taken out of
    // the cell that held it before.
    about_version_->RemoveFromSuperview();
    cell->ContentView().AddSubview(about_version_);
    return cell;
  }
  return nullptr;
}

void ConfigurationViewController::DidSelectRow(ui::TableView&, ui::IndexPath path) {
  if (path.section == 0 && PerformPageSegue) PerformPageSegue(path);
}

}  // namespace korvi
