/*
 * Builds the rows of the debug-logging page. Each constructor makes the controls, adds them to the
 * cell's content view and hooks up their actions. User input takes two paths: the level cell
 * writes straight to the logger and saves, while the other three cells raise events and leave the
 * work to whoever subscribed. The only outside state read here is the log files' size and the
 * current level, both fetched while the cell is built.
 */
#include "app/shell/debuglog/DebugCells.h"

#include <fmt/format.h>

#include <functional>
#include <string_view>

#include "app/shell/debuglog/DebugLogTexts.h"
#include "app/shell/startup/AppLogSetup.h"
#include "foundation/logging/LogConfiguration.h"
#include "foundation/logging/Logger.h"

namespace korvi {

namespace text = debug_log_text;

namespace {

std::shared_ptr<ui::Label> Caption(ui::View& content, std::string_view text) {
  auto label = std::make_shared<ui::Label>();
  label->SetText(std::string(text));
  content.AddSubview(label);
  return label;
}

// The action is moved into the button's handler, so whatever it captures must stay valid as long
// as the button can be pressed. The callers below capture their cell, which holds the button as a
// member.
std::shared_ptr<ui::Button> CellButton(ui::View& content, std::string_view title, std::function<void()> action) {
  auto button = std::make_shared<ui::Button>();
  button->SetTitle(std::string(title));
  button->AddAction(ui::ControlEvent::TouchUpInside, [action = std::move(action)](ui::Control&) { action(); });
  content.AddSubview(button);
  return button;
}

}  // namespace

// The caption is added during member initialisation, before the body runs, which gives the subview
// order caption, size, delete, share. UpdateSize comes last because it writes to size_.
DebugLogFilesTableViewCell::DebugLogFilesTableViewCell()
    : ui::TableViewCell(std::string(text::kLogFilesCellId)),
      caption_(Caption(ContentView(), text::kLogFilesCaption)),
      size_(std::make_shared<ui::Label>()) {
  ContentView().AddSubview(size_);
  delete_ = CellButton(ContentView(), text::kDeleteButton, [this] { DeleteLogsAction(); });
  share_ = CellButton(ContentView(), text::kShareButton, [this] { ShareLogsAction(); });
  UpdateSize();
}

// Both bounds are exclusive and the division drops the remainder: 1024 stays "1024 bytes", 1025
// becomes "1 KB", 1048576 is still "1024 KB" and 1048577 becomes "1 MB".
std::string DebugLogFilesTableViewCell::SizeText(int64_t bytes) {
  constexpr int64_t kKilobyte = 1024;
  constexpr int64_t kMegabyte = 1048576;
  if (bytes > kMegabyte) return fmt::format(fmt::runtime(text::kSizeMegabytes), bytes / kMegabyte);
  if (bytes > kKilobyte) return fmt::format(fmt::runtime(text::kSizeKilobytes), bytes / kKilobyte);
  return fmt::format(fmt::runtime(text::kSizeBytes), bytes);
}

void DebugLogFilesTableViewCell::UpdateSize() { size_->SetText(SizeText(AppLogSetup::GetLogFilesSize())); }

DebugLevelTableViewCell::DebugLevelTableViewCell()
    : ui::TableViewCell(std::string(text::kLevelCellId)),
      caption_(Caption(ContentView(), text::kLevelCaption)),
      entry_(std::make_shared<ui::SegmentedControl>()) {
  ContentView().AddSubview(entry_);
  entry_->RemoveAllSegments();
  for (std::size_t i = 0; i < text::kLevelTitles.size(); ++i) {
    entry_->InsertSegment(std::string(text::kLevelTitles[i]), static_cast<int>(i));
  }
  // A stored level outside the five (the settings file is the user's) selects
  // no segment rather than failing the page.
  const int32_t level = Logger::Level();
  entry_->SetSelectedIndex(level >= 0 && level < entry_->NumberOfSegments() ? level
                                                                           : ui::SegmentedControl::kNoSegment);
  entry_->AddAction(ui::ControlEvent::ValueChanged, [](ui::Control& control) {
    const int index = static_cast<ui::SegmentedControl&>(control).SelectedIndex();
    // With no segment selected the index is negative and must not reach the logger as a level.
    if (index < 0) return;
    // SaveLevel takes no argument, so the new level has to be set before it is called.
    Logger::SetLevel(index);
    LogConfiguration::SaveLevel();
  });
}

DebugTypeTableViewCell::DebugTypeTableViewCell()
    : ui::TableViewCell(std::string(text::kPresetCellId)),
      caption_(Caption(ContentView(), text::kPresetCaption)),
      entry_(std::make_shared<ui::SegmentedControl>()) {
  ContentView().AddSubview(entry_);
  for (std::size_t i = 0; i < text::kPresetTitles.size(); ++i) {
    entry_->InsertSegment(std::string(text::kPresetTitles[i]), static_cast<int>(i));
  }
  // The index travels in the event, but a handler may also ask the sender for it, as the page
  // does.
  entry_->AddAction(ui::ControlEvent::ValueChanged, [this](ui::Control&) {
    SelectionChanged.Raise({this, entry_->SelectedIndex()});
  });
}

DebugModulesTableViewCell::DebugModulesTableViewCell()
    : ui::TableViewCell(std::string(text::kModuleCellId)),
      name_(std::make_shared<ui::Label>()),
      switch_(std::make_shared<ui::Switch>()) {
  ContentView().AddSubview(name_);
  ContentView().AddSubview(switch_);
  switch_->AddAction(ui::ControlEvent::ValueChanged, [this](ui::Control&) { EnableAction(); });
}

}  // namespace korvi
