// The debug-logging page's own choices: the six module presets, segment
// titles, size formats, alert texts and cell identifiers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvi::debug_log_text {

// Presets 0..4 are applied by the preset control; index 5 stands for any
// other mask ("Custom") and applies nothing. Its own value has bits outside
// the 24 module bits, so no switching of modules reaches it.
constexpr std::array<uint64_t, 6> kPresetMasks = {
    0x0,          // Off
    0xFFFFFF00,   // All: every module bit 0x100 .. 0x80000000
    0x0C007F00,   // Network: connection, client, certificates, frames, WebSocket
    0x60800000,   // Remote control: readers and input, session, playback clock
    0x00200000,   // App: the shell, the front end and the web-console view
    ~uint64_t{0}, // Custom
};
constexpr int kCustomPreset = 5;
constexpr std::array<std::string_view, 6> kPresetTitles = {"Off", "All", "Network", "Remote control", "App", "Custom"};
constexpr std::array<std::string_view, 5> kLevelTitles = {"None", "Errors", "Warnings", "Info", "Debug"};

constexpr std::string_view kLogFilesCellId = "DebugLogFilesCell";
constexpr std::string_view kInfoCellId = "DebugInfoCell";
constexpr std::string_view kLevelCellId = "DebugLevelCell";
constexpr std::string_view kPresetCellId = "DebugTypeCell";
constexpr std::string_view kModuleCellId = "DebugModuleCell";
constexpr std::string_view kInfoText = "Debug output goes to the log files and the system log.";

// The captions and buttons the page's cells show beside their controls.
constexpr std::string_view kLogFilesCaption = "Log files";
constexpr std::string_view kDeleteButton = "Delete";
constexpr std::string_view kShareButton = "Share";
constexpr std::string_view kLevelCaption = "Log level";
constexpr std::string_view kPresetCaption = "Modules";

// Above 1048576 bytes in whole megabytes, above 1024 in whole kilobytes.
constexpr std::string_view kSizeMegabytes = "{0} MB";
constexpr std::string_view kSizeKilobytes = "{0} KB";
constexpr std::string_view kSizeBytes = "{0} bytes";

constexpr std::string_view kDeleteTitle = "Delete log files";
constexpr std::string_view kDeleteMessage = "Delete every log file except the one being written?";
constexpr std::string_view kDeleteConfirm = "Delete";
constexpr std::string_view kDeleteCancel = "Cancel";
constexpr std::string_view kNoFilesTitle = "No log files";
constexpr std::string_view kNoFilesMessage = "There are no log files to share.";
constexpr std::string_view kPackFailedMessage = "The log files could not be packed for sharing.";
constexpr std::string_view kOkButton = "OK";

// Where the share sheet points when it shows as a popover (tablets).
constexpr double kShareAnchorX = 0;
constexpr double kShareAnchorY = 20;

}  // namespace korvi::debug_log_text
