// The program's help as a page of the window: each section of the help
// document under its heading, its tables as two columns. Nothing in it is
// cut: every text wraps to the page's width.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

namespace korvi::gtk {

// A new help page (floating), scrolled when taller than its place.
GtkWidget* MakeHelpPage();

}  // namespace korvi::gtk
