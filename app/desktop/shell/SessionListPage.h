// The page of a session list's tab (Hosts, Sessions, Recordings): the list
// as a GtkListView, one row per session naming its computer, host and user,
// chosen with a click or Enter, the recent lists' rows with a remove button;
// while a session's screen is on the tab's stack, that screen's native page
// instead. Bound to the list's toolkit-free rows presenter, looked at
// again after every run of the UI loop.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include "app/desktop/shell/TabPages.h"

namespace korvi::gtk {

// The page of the Hosts, Sessions or Recordings tab.
GtkWidget* MakeSessionListPage(const TabPageContext& context, app_root_text::AppTab tab);

// Themed icons of a row: removing it and the sign that choosing it opens it.
constexpr const char* kRemoveRowIcon = "user-trash-symbolic";
constexpr const char* kOpenRowIcon = "go-next-symbolic";

}  // namespace korvi::gtk
