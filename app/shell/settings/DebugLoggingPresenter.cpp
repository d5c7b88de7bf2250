/*
 * Maps the page's list positions to the logger's global level and module mask. Level, preset and
 * module states are read from the logger at each call, with no copy kept here, so a change made
 * elsewhere shows at the next read. An accepted change sets the logger, saves it and then notifies
 * the view, in that order; a refused one returns before all three.
 */
#include "app/shell/settings/DebugLoggingPresenter.h"

#include <algorithm>

#include "app/shell/debuglog/DebugCells.h"
#include "app/shell/debuglog/DebugLogTexts.h"
#include "app/shell/startup/AppLogSetup.h"
#include "foundation/logging/LogConfiguration.h"
#include "foundation/logging/Logger.h"

namespace korvi {

namespace text = debug_log_text;

// A listed module without an entry in the name table gets no row, and SetModuleOn then refuses its
// bit too.
DebugLoggingPresenter::DebugLoggingPresenter() {
  const auto& names = LogModuleNames();
  for (const LogModule module : debug_logging::kListedModules) {
    const auto name = names.find(module.bits);
    if (name != names.end()) modules_.push_back({module.bits, name->second});
  }
}

std::vector<std::string_view> DebugLoggingPresenter::LevelTitles() {
  return {text::kLevelTitles.begin(), text::kLevelTitles.end()};
}

std::vector<std::string_view> DebugLoggingPresenter::PresetTitles() {
  return {text::kPresetTitles.begin(), text::kPresetTitles.end()};
}

int DebugLoggingPresenter::Level() const {
  const int32_t level = Logger::Level();
  return level >= 0 && level < static_cast<int32_t>(text::kLevelTitles.size()) ? level : -1;
}

void DebugLoggingPresenter::SetLevel(int level) {
  if (level < 0 || level >= static_cast<int>(text::kLevelTitles.size())) return;
  Logger::SetLevel(level);
  // No value is passed to the save, so the logger must already hold the new level.
  LogConfiguration::SaveLevel();
  Notify();
}

int DebugLoggingPresenter::Preset() const {
  const uint64_t mask = Logger::ModuleMask();
  // The whole mask must match, so a single differing bit, even one the page does not list, gives
  // "Custom". The custom entry's own mask is skipped, and of two equal presets the first wins.
  for (std::size_t i = 0; i < text::kPresetMasks.size(); ++i)
    if (static_cast<int>(i) != text::kCustomPreset && text::kPresetMasks[i] == mask) return static_cast<int>(i);
  return text::kCustomPreset;
}

void DebugLoggingPresenter::ApplyPreset(int index) {
  if (index < 0 || index >= text::kCustomPreset) return;
  Logger::SetModuleMask(text::kPresetMasks[static_cast<std::size_t>(index)]);
  LogConfiguration::SaveModuleMask();
  Notify();
}

bool DebugLoggingPresenter::ModuleOn(uint64_t bit) const { return (Logger::ModuleMask() & bit) != 0; }

void DebugLoggingPresenter::SetModuleOn(uint64_t bit, bool on) {
  const bool listed = std::any_of(modules_.begin(), modules_.end(), [bit](const ModuleRow& m) { return m.bit == bit; });
  if (!listed) return;
  const uint64_t mask = Logger::ModuleMask();
  // With mask 0101, switching 0010 on gives 0111, and switching 0100 off gives 0001; the other
  // bits stay as they were, unlisted ones included.
  Logger::SetModuleMask(on ? (mask | bit) : (mask & ~bit));
  LogConfiguration::SaveModuleMask();
  Notify();
}

std::string DebugLoggingPresenter::LogFilesSizeText() const {
  return DebugLogFilesTableViewCell::SizeText(AppLogSetup::GetLogFilesSize());
}

bool DebugLoggingPresenter::HasLogFiles() const { return !AppLogSetup::GetLogFiles().empty(); }

void DebugLoggingPresenter::DeleteLogFiles() {
  AppLogSetup::DeleteLogFiles();
  Notify();
}

std::optional<std::filesystem::path> DebugLoggingPresenter::PackLogFiles() { return AppLogSetup::CreateShareArchive(); }

}  // namespace korvi
