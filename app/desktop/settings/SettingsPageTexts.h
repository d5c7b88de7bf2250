// The desktop preferences page's own choices: the sections' names in the
// stack, its spacing, and the texts it shows beyond the presenters' own.
#pragma once

#include <array>
#include <string_view>

namespace korvi::gtk::settings_page {

// The sections' names in the page's stack, for code; the sidebar shows their
// titles (the settings pages', then the About page's).
constexpr std::array<std::string_view, 5> kSectionNames = {"general", "debug-logging", "stored-credentials", "help",
                                                           "about"};

// Room around a section's content and between its groups, in pixels.
constexpr int kPageMargin = 18;
constexpr int kGroupSpacing = 12;
constexpr int kRowMargin = 8;
constexpr int kRowSpacing = 12;

// The debug-logging section's confirmation, shown in place, and its archive saving.
constexpr std::string_view kSaveArchiveTitle = "Save log archive";
constexpr std::string_view kSaveButton = "Save";
constexpr std::string_view kCancelButton = "Cancel";
constexpr std::string_view kArchiveSavedFormat = "Saved to {0}";
constexpr std::string_view kArchiveNotSavedFormat = "The archive could not be saved: {0}";

// The help section's heading, above the program's help.
constexpr std::string_view kHelpHeading = "Using korvi";

}  // namespace korvi::gtk::settings_page
