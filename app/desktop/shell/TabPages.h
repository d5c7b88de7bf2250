// The window's pages, one per tab of the app's root, in the tabs' order: for
// each tab the name its page goes by in the window's stack and the factory
// that makes the page's widget, a native view over the tab's screens.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <string_view>

#include "app/desktop/session/SessionScreenView.h"
#include "app/desktop/toolkit/GtkDesktopWindow.h"
#include "app/program/AppRoot.h"
#include "app/program/AppRootTexts.h"

namespace korvi {
class SessionManager;
}

namespace korvi::gtk {

// What a page's factory may use: the window (its loop bridge, the UI layer's window)
// and the app's screens (their controllers, which a native view binds to).
struct TabPageContext {
  GtkDesktopWindow& window;
  const AppRoot& root;
  // The sessions behind the root's lists; null: SessionManager::Instance().
  SessionManager* sessions = nullptr;
};

// Makes the tab's page widget (floating; the window's stack takes it). What
// the page needs to live is tied to the widget and goes with it.
using TabPageFactory = GtkWidget* (*)(const TabPageContext& context, app_root_text::AppTab tab);

struct TabPage {
  app_root_text::AppTab tab;
  // The page's name in the stack: fixed, for code (the title is the tab's).
  std::string_view name;
  TabPageFactory make;
};

// What a tab's session screens need from the window: its loop bridge, the UI
// layer's window and the program's help.
SessionScreenParts SessionParts(const TabPageContext& context);

// One row per tab, in the tabs' order.
const std::array<TabPage, app_root_text::kTabCount>& TabPages();

// Adds every tab's page to the window, titled with the tab's title.
void AddTabPages(const TabPageContext& context);

}  // namespace korvi::gtk
