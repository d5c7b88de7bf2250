// The program as the desktop knows it: the application whose id names the
// desktop entry (so the task bar and window switcher tie the window to the
// entry and its icon), the program's name that gives the window its class,
// and the icon every window of the program shows. The id does not claim the
// session bus: which program of a settings folder runs is DesktopInstance's
// concern, so several programs (other settings folders) may run at once.
//
// Main thread only; after gtk::OpenDesktop.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace korvi::gtk {

// The desktop entry is installed as <kApplicationId>.desktop.
constexpr std::string_view kApplicationId = "org.korvi.Korvi";
// Before the display opens (OpenDesktop): the windows' class (WM_CLASS
// "korvi", "Korvi") and the entry's StartupWMClass.
constexpr const char* kProgramName = "korvi";
// The scheme of the program's launch links, which the desktop entry claims
// (x-scheme-handler/korvi).
constexpr const char* kLinkScheme = "korvi";
// The icon in the theme, installed as <kIconName>.svg; the program carries
// it too, so a program run from its build folder shows it.
constexpr const char* kIconName = "org.korvi.Korvi";

class DesktopApplication {
 public:
  // Registers the application (its startup runs) and sets the windows' icon.
  DesktopApplication();
  ~DesktopApplication();
  DesktopApplication(const DesktopApplication&) = delete;
  DesktopApplication& operator=(const DesktopApplication&) = delete;

  GtkApplication* Gtk() const { return app_; }

 private:
  GtkApplication* app_ = nullptr;
};

}  // namespace korvi::gtk
