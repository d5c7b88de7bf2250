// The remote screen area of one remote view: the view's layer drawn at its
// zoom, the mouse and the keyboard going to the host through the view and
// its session's input, as GtkRemoteScreenArea's bindings say.
//
// Main thread only.
#pragma once

#include <memory>

#include "app/desktop/screen/GtkRemoteScreenArea.h"
#include "app/frontend/remoteview/RemoteControlView.h"

namespace korvi::gtk {

// The area holds the view weakly: the session may end, and its view go,
// before the window lets go of the area.
std::unique_ptr<GtkRemoteScreenArea> MakeSessionScreenArea(GtkMainLoopBridge& bridge, RemoteControlView& view);

}  // namespace korvi::gtk
