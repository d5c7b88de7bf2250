// The remote screen in a GTK window: a drawing area in a scrolled window that
// shows the presenter's surface at the remote view's zoom (fitted to the
// window at first, centred where smaller, scrollable where larger), redrawn
// when the presenter has redrawn a changed rectangle or the zoom changed.
// The picture is the screen's tiles as textures (ScreenTiles), of which a
// frame paints again only those changed since the last.
// The mouse goes to the host as it is (buttons down and up, moves, wheel
// notches) at the host pixel under it; touches go to the remote view's
// recognizers, as a finger's would. Keys go to the host by their position on
// the keyboard. Ctrl with the wheel, plus or minus steps the zoom (ctrl+0
// fits the screen, ctrl+1 shows it 1:1); such shortcuts stay in the window.
//
// The area shares the layer and holds the views only weakly, so the session
// may end and its view go while the window still shows the area.
//
// Main thread only; the layer's updates may come from any thread (the
// presenter hands them over through GTK's loop).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/desktop/presenting/PhysicalKeyInput.h"
#include "app/desktop/presenting/PointerInput.h"
#include "app/desktop/presenting/ScreenPlacement.h"
#include "app/desktop/presenting/ScreenPresenter.h"
#include "app/desktop/toolkit/GtkIdleCall.h"
#include "app/desktop/toolkit/GtkMainLoopBridge.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "platform/ui/ScrollView.h"

namespace korvi::gtk {

class ScreenTiles;

// The drawing area's accessible name (its role is a picture's).
constexpr const char* kRemoteScreenName = "Remote screen";

class GtkRemoteScreenArea {
 public:
  struct Bindings {
    // The layer shown.
    std::shared_ptr<RCLayer> layer;
    // The view whose recognizers take touches; empty for none.
    std::weak_ptr<ui::View> gestureView;
    // A host pixel to a location in the gesture view; none: the same numbers.
    std::function<ui::Point(double x, double y)> toView;
    // Where physical keys go; none: the keyboard is not taken.
    PhysicalKeyInput::KeySink keys;
    // The view whose zoom the picture follows and the user's zoom goes to;
    // empty: host pixels one to one.
    std::weak_ptr<ui::ScrollView> zoomView;
    // The mouse moving, a button going down or up, and the wheel (steps,
    // positive down), at a location in the gesture view; each answers true
    // when it went to the host. A wheel not taken scrolls the picture.
    std::function<bool(ui::Point inView)> hover;
    std::function<bool(ui::Point inView, PointerButton button, bool down)> button;
    std::function<bool(ui::Point inView, double dy)> wheel;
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
  // The drawing area's picture: the tiles in view.
  void Snapshot(GtkSnapshot* snapshot);

 private:
  static void DrawCursor(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer self);
  // Puts the cursor's own small widget where the cursor is drawn, at the
  // picture's zoom, and has it drawn again.
  void PlaceCursor();
  void InstallInput();
  ui::Point ToView(double x, double y) const;
  ScreenPlacement Placement() const;
  // The part of the area (width x height) the scrolled window shows.
  graphics::Rect VisiblePart(int width, int height) const;
  // Buttons and touches as they come; true when taken.
  bool OnRawEvent(GdkEvent* event);
  void OnButton(bool pressed, guint button);
  // A touch of a touch screen: a finger's gesture for the recognizers.
  void OnTouch(GdkEventType type, GdkEventSequence* sequence, double x, double y);
  void OnMotion(double x, double y);
  bool OnScroll(double dx, double dy, GdkModifierType state);
  bool OnKey(bool pressed, guint keycode, guint group);
  // Ctrl with plus, minus, 0 or 1: true when it changed the zoom.
  bool OnZoomKey(guint keyval, guint keycode, GdkModifierType state);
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
  // The screen with the cursor over it: moving the cursor moves only its
  // widget, so the toolkit repaints the cursor's old and new places, not
  // the screen.
  GtkWidget* overlay_ = nullptr;
  GtkWidget* cursor_ = nullptr;
  // Where the cursor's widget is, in the area.
  double cursorLeft_ = 0;
  double cursorTop_ = 0;
  std::unique_ptr<GtkIdleCall> presentCall_;
  std::unique_ptr<ScreenPresenter> presenter_;
  std::unique_ptr<ScreenTiles> tiles_;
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
  // The one touch followed as a finger (others are ignored), and its place.
  GdkEventSequence* touch_ = nullptr;
  ui::Point touchAt_;
  guint longPressTimer_ = 0;
  // Keys that made a zoom shortcut, down now: their releases stay here too.
  std::set<guint> zoomKeys_;
  // Owned by the drawing area; removed when this object goes.
  std::vector<GtkEventController*> controllers_;
  // The pointer's motion, on the scrolled window.
  GtkEventController* motion_ = nullptr;
};

}  // namespace korvi::gtk
