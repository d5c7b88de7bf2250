// The remote screen in a GTK window: a drawing area in a scrolled window that
// shows the presenter's surface at the remote view's zoom (fitted to the
// window at first, centred where smaller, scrollable where larger), redrawn
// when the presenter has redrawn a changed rectangle or the zoom changed; the
// mouse goes to the remote view's recognizers at the host pixel under it, the
// keyboard through the key tables to the host. Ctrl with the wheel, plus or
// minus steps the zoom (ctrl+0 fits the screen, ctrl+1 shows it 1:1).
//
// Main thread only; the layer's updates may come from any thread (the
// presenter hands them over through GTK's loop).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/desktop/presenting/PhysicalKeyInput.h"
#include "app/desktop/presenting/PointerInput.h"
#include "app/desktop/presenting/ScreenPlacement.h"
#include "app/desktop/presenting/ScreenPresenter.h"
#include "app/desktop/toolkit/GtkIdleCall.h"
#include "app/desktop/toolkit/GtkMainLoopBridge.h"
#include "platform/ui/ScrollView.h"

namespace korvi::gtk {

class GtkRemoteScreenArea {
 public:
  struct Bindings {
    // The layer shown; must outlive the area.
    RCLayer* layer = nullptr;
    // The view whose recognizers take the mouse, or null for none; must
    // outlive the area.
    ui::View* gestureView = nullptr;
    // A host pixel to a location in the gesture view; none: the same numbers.
    std::function<ui::Point(double x, double y)> toView;
    // Where physical keys go; none: the keyboard is not taken.
    PhysicalKeyInput::KeySink keys;
    // The view whose zoom the picture follows and the user's zoom goes to;
    // null: host pixels one to one. Must outlive the area.
    ui::ScrollView* zoomView = nullptr;
    // The mouse moving with no button down, and the wheel (steps, positive
    // down or right), at a location in the gesture view; each answers true
    // when it took the event. A wheel not taken scrolls through the gesture
    // view's recognizers.
    std::function<bool(ui::Point inView)> hover;
    std::function<bool(ui::Point inView, double dx, double dy)> wheel;
  };

  GtkRemoteScreenArea(GtkMainLoopBridge& bridge, Bindings bindings);
  ~GtkRemoteScreenArea();
  GtkRemoteScreenArea(const GtkRemoteScreenArea&) = delete;
  GtkRemoteScreenArea& operator=(const GtkRemoteScreenArea&) = delete;

  // The outer widget to put in a window (the scrolled window).
  GtkWidget* Widget() const { return scrolled_; }
  // The drawing area itself, for focus and tests.
  GtkWidget* DrawingArea() const { return area_; }
  // Brings the window up to date with the layer now.
  void PresentNow();
  // Brings the picture's size and place up to date with the view's zoom
  // (after every run of the UI loop: a fit or a resize may have changed it).
  void FollowZoom();
  const ScreenPresenter& Presenter() const { return *presenter_; }

 private:
  static void Draw(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer self);
  void InstallInput();
  ui::Point ToView(double x, double y) const;
  ScreenPlacement Placement() const;
  void OnButton(bool pressed, guint button, guint32 time);
  void OnMotion(double x, double y);
  bool OnScroll(double dx, double dy, GdkModifierType state);
  bool OnKey(bool pressed, guint keycode, guint group);
  // Ctrl with plus, minus, 0 or 1: true when it changed the zoom.
  bool OnZoomKey(guint keyval, GdkModifierType state);
  // The user's zoom to `zoom`, keeping the host pixel under `anchor` (a
  // point of the scrolled window's visible part) where it is.
  void ZoomTo(double zoom, ui::Point anchor);
  ui::Point VisibleCentre() const;
  void OnResized();
  void ApplyAnchor();
  void FollowScroll();
  void Add(GtkEventController* controller);
  void OnFocusLost();
  void StopLongPressTimer();

  GtkMainLoopBridge& bridge_;
  Bindings bindings_;
  GtkWidget* scrolled_ = nullptr;
  GtkWidget* area_ = nullptr;
  std::unique_ptr<GtkIdleCall> presentCall_;
  std::unique_ptr<ScreenPresenter> presenter_;
  KeyCodeMap keyMap_;
  std::optional<PointerInput> pointer_;
  std::optional<PhysicalKeyInput> keyboard_;
  // The zoom the picture was last laid out for.
  double shownZoom_ = 0;
  // Wheel steps with ctrl, gathered until they make a whole step.
  double zoomWheel_ = 0;
  // A zoom waiting for the new layout to put this host pixel back under this
  // visible point.
  struct Anchor {
    ui::Point host;
    ui::Point visible;
  };
  std::optional<Anchor> anchor_;
  guint anchorCall_ = 0;

  // The pointer's last place in the drawing area, where buttons act (kept
  // up to date when the picture scrolls under it).
  double pointerX_ = 0;
  double pointerY_ = 0;
  // The same place in the scrolled window's visible part, which scrolling
  // and zooming leave where it is.
  double pointerVisibleX_ = 0;
  double pointerVisibleY_ = 0;
  // Double clicks are counted here, with the desktop's own time and distance.
  guint32 lastPressTime_ = 0;
  double lastPressX_ = 0;
  double lastPressY_ = 0;
  int clicks_ = 0;
  // Buttons down now: the mouse hovers only with none.
  int buttonsDown_ = 0;
  guint longPressTimer_ = 0;
  // Owned by the drawing area; removed when this object goes.
  std::vector<GtkEventController*> controllers_;
  // The pointer's motion, on the scrolled window.
  GtkEventController* motion_ = nullptr;
};

}  // namespace korvi::gtk
