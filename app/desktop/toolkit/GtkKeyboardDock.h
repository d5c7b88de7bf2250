// The on-screen keys of the view that has the keyboard, along the bottom of
// the window: a text view's input accessory view (a bar of keys) and its
// input view (a keyboard of its own), shown while that text view is the
// first responder. A phone's system keyboard carries them; a desktop has
// none, so the window docks them itself. Each key is a real GTK button laid
// out by GTK (a flow box that wraps with the window's width), a latching key
// a toggle button that shows its state, a choice of keyboards a row of
// linked toggle buttons; a press acts on the key as a tap would.
//
// Main thread only; Sync runs after every run of the UI loop.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "app/desktop/toolkit/GtkMainLoopBridge.h"
#include "platform/ui/Button.h"
#include "platform/ui/ValueControls.h"
#include "platform/ui/View.h"

namespace korvi::gtk {

class GtkKeyboardDock {
 public:
  explicit GtkKeyboardDock(GtkMainLoopBridge& bridge);
  ~GtkKeyboardDock();
  GtkKeyboardDock(const GtkKeyboardDock&) = delete;
  GtkKeyboardDock& operator=(const GtkKeyboardDock&) = delete;

  // The dock, hidden while no keys are shown.
  GtkWidget* Widget() const { return box_; }
  // Shows the keys of the current first responder, or hides the dock.
  void Sync();

  // One key or one choice of a segmented control, as shown.
  struct Key {
    std::weak_ptr<ui::Button> button;
    std::weak_ptr<ui::SegmentedControl> segments;
    int segment = -1;
    GtkWidget* widget = nullptr;
    GtkKeyboardDock* dock = nullptr;
  };

 private:
  void Rebuild(const std::vector<std::shared_ptr<ui::View>>& views);
  void Update();
  void Pressed(Key& key);

  GtkMainLoopBridge& bridge_;
  GtkWidget* box_ = nullptr;
  // The views whose keys are shown, in order.
  std::vector<std::weak_ptr<ui::View>> shown_;
  std::vector<std::unique_ptr<Key>> keys_;
  bool updating_ = false;
};

}  // namespace korvi::gtk
