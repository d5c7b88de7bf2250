// The program's run with a display: the app's window as a real GTK window,
// GTK's loop as the main loop (turning the UI loop), the remote-control
// screen drawn into the window from its frame buffer, with the mouse and
// keyboard reaching the screen's recognizers and key tables. A launch link is
// opened as the system would open it. With an output file, the remote screen
// as the frame buffer holds it is written as PNG once it settles (and at the
// end), exactly as the headless run writes it.
//
// Main thread, except the end request, which any thread may call.
#pragma once

#include "app/program/DesktopRunner.h"

namespace korvi {

// The GTK desktop.
DesktopRunner GtkDesktop();

}  // namespace korvi
