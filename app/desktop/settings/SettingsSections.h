// The settings page's sections, each a widget bound to its presenter. What a
// section needs to live (its presenter and its widgets' handlers) is tied to
// the widget and goes with it.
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

// settings null: the app's own.
GtkWidget* GeneralSection(AppSettings* settings);
GtkWidget* DebugLoggingSection();
// storage and sessions null: the app's own. The list is read when the
// section is first shown, and again each time it is shown.
GtkWidget* StoredCredentialsSection(CredentialStorage* storage, SessionManager* sessions);
// The program's help, or what makeHelp makes when given.
GtkWidget* HelpSection(const std::function<GtkWidget*()>& makeHelp);
GtkWidget* AboutSection();

}  // namespace korvi::gtk
