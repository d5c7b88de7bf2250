// The debug-logging settings as a toolkit-free page model: the global log
// level, the module preset and a switch per log module, and the log files
// (their size, deleting them, packing them into an archive to hand on).
// Every change applies to the next log call and is stored at once, as on the
// debug-logging page.
//
// The page lists the modules a part of the program logs under, by name; the
// bits no part uses would switch nothing on and are left out (the presets
// still set them, so "All" and "Off" keep their meaning).
//
// Threads: main thread only (the log level and mask are the logger's, which
// any thread reads).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/logging/LogModules.h"

namespace korvi {

namespace debug_logging {

// The modules the page lists, in its order: every bit a part of the program
// logs under (LogModules.h names them).
constexpr std::array<LogModule, 13> kListedModules = {
    log_module::kConnection,       log_module::kClient,         log_module::kClientConnection,
    log_module::kPipe,             log_module::kCertificates,   log_module::kMessages,
    log_module::kRawFrames,        log_module::kApp,            log_module::kRemoteInput,
    log_module::kWebSocketConnect, log_module::kWebSocketFrames, log_module::kRemoteSession,
    log_module::kPlaybackClock,
};

// What the page shows before each control.
constexpr std::string_view kLevelCaption = "Log level";
constexpr std::string_view kPresetCaption = "Modules to log";
constexpr std::string_view kModulesHeading = "Modules";
constexpr std::string_view kDeleteLogFilesButton = "Delete log files";
constexpr std::string_view kSaveLogArchiveButton = "Save log archive";

}  // namespace debug_logging

class DebugLoggingPresenter {
 public:
  struct ModuleRow {
    uint64_t bit = 0;
    std::string name;
  };

  DebugLoggingPresenter();

  // Called after every change the presenter made, so a view shows the page again.
  std::function<void()> Changed;

  // The listed modules with their names.
  const std::vector<ModuleRow>& Modules() const { return modules_; }
  static std::vector<std::string_view> LevelTitles();
  static std::vector<std::string_view> PresetTitles();

  // The global level, or -1 when the stored one is none of the five.
  int Level() const;
  void SetLevel(int level);
  // The preset whose mask is the global mask, else the "Custom" entry.
  int Preset() const;
  // Applies one of the presets; "Custom" and any other index change nothing.
  void ApplyPreset(int index);
  bool ModuleOn(uint64_t bit) const;
  // Switches one listed module; another bit changes nothing.
  void SetModuleOn(uint64_t bit, bool on);

  std::string LogFilesSizeText() const;
  bool HasLogFiles() const;
  // Deletes every log file except the one being written.
  void DeleteLogFiles();
  // The log files packed for handing on, or nothing when they could not be.
  std::optional<std::filesystem::path> PackLogFiles();

 private:
  void Notify() const {
    if (Changed) Changed();
  }

  std::vector<ModuleRow> modules_;
};

}  // namespace korvi
