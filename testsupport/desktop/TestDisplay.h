// One private X display for a whole test program: GTK opens its display once
// per process, so every display test of the program shares it.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>

#include "testsupport/XvfbDisplay.h"

namespace korvi::gtk {

inline XvfbDisplay* SharedTestDisplay() {
  static std::unique_ptr<XvfbDisplay> display = [] {
    auto d = std::make_unique<XvfbDisplay>(800, 600);
    setenv("DISPLAY", d->Name().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    // Software drawing: the same pixels on every machine.
    setenv("GSK_RENDERER", "cairo", 1);
    // No GL at all: the GL driver a display offers is loaded and dropped
    // again, and what it keeps would count as a leak.
    setenv("GDK_DEBUG", "gl-disable", 1);
    setenv("GTK_A11Y", "none", 1);
    // The web engine's helper processes run without their sandbox inside the
    // test container, which has no user namespaces to give them.
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    if (!gtk_init_check()) throw std::runtime_error("GTK did not open the test display");
    return d;
  }();
  return display.get();
}

// Turns GTK's loop (and through a bridge the UI loop) until done or the time
// is up.
inline bool RunGtkUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    // Wakes the blocking turn below in time to look again and to see the
    // deadline pass, if nothing else happens first; a tick left over after an
    // earlier wake-up only ends one later turn early.
    g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(nullptr, TRUE);
  }
  return done();
}

}  // namespace korvi::gtk
