// The place of a tab's session screens: while the tab's stack in the UI
// layer holds a remote-control screen above its first screen, the native
// page of the topmost one (SessionScreenView); empty otherwise. The page is
// made when the screen comes and goes with it.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include "app/desktop/session/SessionScreenView.h"
#include "platform/ui/NavigationController.h"

namespace korvi::gtk {

// A new host (floating; what it needs lives as long as the widget), looked
// at after every run of the UI loop.
GtkWidget* MakeSessionScreenHost(const SessionScreenParts& parts, ui::NavigationController* stack);

// Whether the stack shows a screen above its first one (the host's page is
// then the one to show).
bool ShowsSessionScreen(const ui::NavigationController* stack);

}  // namespace korvi::gtk
