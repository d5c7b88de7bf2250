// Settings as a native preferences page: a sidebar of its sections (General,
// Debug logging, Stored credentials, Help, About) beside a stack that shows
// the chosen one. Each section is bound to its toolkit-free presenter.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace korvi {
class AppSettings;
class CredentialStorage;
class SessionManager;
}  // namespace korvi

namespace korvi::gtk {

struct SettingsPageParts {
  // The Help section's content; empty (or a null widget): the program's own help.
  std::function<GtkWidget*()> makeHelp;
  // The stores the sections use; null: the app's own.
  AppSettings* settings = nullptr;
  CredentialStorage* storage = nullptr;
  SessionManager* sessions = nullptr;
};

// The page (floating); what it needs to live goes with it.
GtkWidget* MakeSettingsPage(const SettingsPageParts& parts = {});

}  // namespace korvi::gtk
