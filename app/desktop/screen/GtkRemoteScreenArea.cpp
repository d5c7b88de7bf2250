#include "app/desktop/screen/GtkRemoteScreenArea.h"

#include <algorithm>
#include <cmath>

#include "app/desktop/screen/GtkKeyNames.h"
#include "app/desktop/screen/ScreenTiles.h"
#include "platform/ui/GestureRecognizer.h"
#include "remotecontrol/input/KeyPositions.h"

namespace korvi::gtk {

namespace {

// Presenting goes ahead of other idle work so an update reaches the screen
// within the frame it arrived in.
constexpr int kPresentPriority = G_PRIORITY_HIGH_IDLE;

// The mouse's buttons by the number the desktop gives them (8 and 9 are the
// side buttons, back and forward).
std::optional<PointerButton> ButtonOf(guint button) {
  switch (button) {
    case GDK_BUTTON_PRIMARY: return PointerButton::Left;
    case GDK_BUTTON_SECONDARY: return PointerButton::Right;
    case GDK_BUTTON_MIDDLE: return PointerButton::Middle;
    case 8: return PointerButton::Extra1;
    case 9: return PointerButton::Extra2;
    default: return std::nullopt;
  }
}

// Whether Num Lock is on, for the keypad keys' virtual keys.
bool NumLockOn(GtkWidget* widget) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
  return keyboard && gdk_device_get_num_lock_state(keyboard);
}

// A drawing area (for its content size and its resize signal) whose picture
// is its owner's: the remote screen's tiles.
struct KorviScreenDrawingArea {
  GtkDrawingArea parent;
  GtkRemoteScreenArea* owner;
};
struct KorviScreenDrawingAreaClass {
  GtkDrawingAreaClass parent;
};

G_DEFINE_TYPE(KorviScreenDrawingArea, korvi_screen_drawing_area, GTK_TYPE_DRAWING_AREA)

void korvi_screen_drawing_area_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  auto* self = reinterpret_cast<KorviScreenDrawingArea*>(widget);
  if (self->owner != nullptr) self->owner->Snapshot(snapshot);
}

void korvi_screen_drawing_area_class_init(KorviScreenDrawingAreaClass* type) {
  GTK_WIDGET_CLASS(type)->snapshot = korvi_screen_drawing_area_snapshot;
}

void korvi_screen_drawing_area_init(KorviScreenDrawingArea* self) { self->owner = nullptr; }

}  // namespace

GtkRemoteScreenArea::GtkRemoteScreenArea(GtkMainLoopBridge& bridge, Bindings bindings)
    : bridge_(bridge), bindings_(std::move(bindings)), tiles_(std::make_unique<ScreenTiles>()) {
  // Assistive technology sees the host's screen as a picture of that name.
  area_ = GTK_WIDGET(g_object_new(korvi_screen_drawing_area_get_type(), "accessible-role", GTK_ACCESSIBLE_ROLE_IMG, nullptr));
  gtk_accessible_update_property(GTK_ACCESSIBLE(area_), GTK_ACCESSIBLE_PROPERTY_LABEL, kRemoteScreenName, -1);
  reinterpret_cast<KorviScreenDrawingArea*>(area_)->owner = this;
  g_signal_connect(area_, "resize", G_CALLBACK(+[](GtkDrawingArea*, int, int, gpointer self) {
                     auto* area = static_cast<GtkRemoteScreenArea*>(self);
                     area->OnResized();
                     area->PlaceCursor();
                   }),
                   this);
  cursor_ = gtk_drawing_area_new();
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(cursor_), &GtkRemoteScreenArea::DrawCursor, this, nullptr);
  // The pointer goes through the cursor to the screen under it.
  gtk_widget_set_can_target(cursor_, FALSE);
  gtk_widget_set_halign(cursor_, GTK_ALIGN_START);
  gtk_widget_set_valign(cursor_, GTK_ALIGN_START);
  gtk_widget_set_visible(cursor_, FALSE);
  overlay_ = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay_), area_);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), cursor_);
  scrolled_ = gtk_scrolled_window_new();
  g_object_ref_sink(scrolled_);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled_), overlay_);
  // Scrolling moves the picture under a pointer that stays where it is.
  for (GtkAdjustment* adjustment : {gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled_)),
                                    gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_))}) {
    g_signal_connect(adjustment, "value-changed", G_CALLBACK(+[](GtkAdjustment*, gpointer data) {
                       auto* self = static_cast<GtkRemoteScreenArea*>(data);
                       self->FollowScroll();
                       // Only the tiles in view are drawn: those scrolled in
                       // are painted now (those already painted are kept).
                       gtk_widget_queue_draw(self->area_);
                     }),
                     this);
  }
  // Taking the keyboard focus (a click on the screen) must not scroll the
  // host's screen under the pointer.
  if (GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled_)); GTK_IS_VIEWPORT(viewport))
    gtk_viewport_set_scroll_to_focus(GTK_VIEWPORT(viewport), FALSE);
  gtk_widget_set_hexpand(scrolled_, TRUE);
  gtk_widget_set_vexpand(scrolled_, TRUE);

  presentCall_ = std::make_unique<GtkIdleCall>([this] { PresentNow(); }, kPresentPriority);
  presenter_ = std::make_unique<ScreenPresenter>(bindings_.layer, [call = presentCall_.get()] { call->Schedule(); });
  pointer_.emplace(bindings_.gestureView);
  if (bindings_.keys) keyboard_.emplace(keyMap_, bindings_.keys);
  InstallInput();
}

GtkRemoteScreenArea::~GtkRemoteScreenArea() {
  StopLongPressTimer();
  if (anchorCall_ != 0) g_source_remove(anchorCall_);
  presentCall_->Cancel();
  presenter_.reset();
  // The widgets may outlive this object inside a window: they stop calling in.
  for (GtkEventController* controller : controllers_) gtk_widget_remove_controller(area_, controller);
  gtk_widget_remove_controller(scrolled_, motion_);
  reinterpret_cast<KorviScreenDrawingArea*>(area_)->owner = nullptr;
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(cursor_), nullptr, nullptr, nullptr);
  g_signal_handlers_disconnect_matched(area_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  for (GtkAdjustment* adjustment : {gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled_)),
                                    gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_))}) {
    g_signal_handlers_disconnect_matched(adjustment, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  }
  g_object_unref(scrolled_);
}

void GtkRemoteScreenArea::PresentNow() {
  const auto drawn = presenter_->Present();
  tiles_->Update(presenter_->Surface(), drawn);
  FollowZoom();
  if (!drawn.empty()) gtk_widget_queue_draw(area_);
  if (presenter_->CursorRedrawn()) PlaceCursor();
}

void GtkRemoteScreenArea::FollowZoom() {
  const auto surface = presenter_->Surface();
  const auto zoomView = bindings_.zoomView.lock();
  const double zoom = zoomView ? zoomView->ZoomScale() : 1;
  // The scrolled window offers the zoomed screen's size; where the window is
  // larger the area grows and the screen is centred in it.
  const int width = surface ? ZoomedLength(surface->Width(), zoom) : 0;
  const int height = surface ? ZoomedLength(surface->Height(), zoom) : 0;
  if (gtk_drawing_area_get_content_width(GTK_DRAWING_AREA(area_)) != width ||
      gtk_drawing_area_get_content_height(GTK_DRAWING_AREA(area_)) != height) {
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area_), width);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area_), height);
  }
  if (zoom != shownZoom_) {
    shownZoom_ = zoom;
    gtk_widget_queue_draw(area_);
    PlaceCursor();
  }
}

ScreenPlacement GtkRemoteScreenArea::Placement() const {
  const auto surface = presenter_->Surface();
  if (!surface) return {};
  return ScreenPlacement::In(gtk_widget_get_width(area_), gtk_widget_get_height(area_), surface->Width(),
                             surface->Height(), shownZoom_ > 0 ? shownZoom_ : 1);
}

graphics::Rect GtkRemoteScreenArea::VisiblePart(int width, int height) const {
  GtkAdjustment* h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled_));
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_));
  const int left = std::clamp(int(gtk_adjustment_get_value(h)), 0, width);
  const int top = std::clamp(int(gtk_adjustment_get_value(v)), 0, height);
  const double pageWidth = gtk_adjustment_get_page_size(h), pageHeight = gtk_adjustment_get_page_size(v);
  const int right = pageWidth > 0 ? std::clamp(left + int(std::ceil(pageWidth)), left, width) : width;
  const int bottom = pageHeight > 0 ? std::clamp(top + int(std::ceil(pageHeight)), top, height) : height;
  return graphics::Rect(left, top, right - left, bottom - top);
}

void GtkRemoteScreenArea::Snapshot(GtkSnapshot* snapshot) {
  if (!presenter_->Surface()) return;
  const graphics::Rect visible = VisiblePart(gtk_widget_get_width(area_), gtk_widget_get_height(area_));
  if (visible.IsEmpty()) return;
  GtkNative* native = gtk_widget_get_native(area_);
  GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
  tiles_->Snapshot(snapshot, Placement(), visible, renderer == nullptr || GSK_IS_CAIRO_RENDERER(renderer));
}

void GtkRemoteScreenArea::PlaceCursor() {
  const RCLayer::CursorPatch& cursor = presenter_->Cursor();
  if (cursor.image.IsEmpty() || !presenter_->Surface()) {
    gtk_widget_set_visible(cursor_, FALSE);
    return;
  }
  const ScreenPlacement placement = Placement();
  // Whole pixels around the patch as drawn at this zoom (its edges are smoothed).
  cursorLeft_ = std::floor(placement.x + cursor.rect.X * placement.zoom) - 1;
  cursorTop_ = std::floor(placement.y + cursor.rect.Y * placement.zoom) - 1;
  const int width = int(std::ceil(cursor.rect.Width * placement.zoom)) + 3;
  const int height = int(std::ceil(cursor.rect.Height * placement.zoom)) + 3;
  gtk_widget_set_margin_start(cursor_, std::max(0, int(cursorLeft_)));
  gtk_widget_set_margin_top(cursor_, std::max(0, int(cursorTop_)));
  cursorLeft_ = std::max(0.0, cursorLeft_);
  cursorTop_ = std::max(0.0, cursorTop_);
  gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(cursor_), width);
  gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(cursor_), height);
  gtk_widget_set_visible(cursor_, TRUE);
  gtk_widget_queue_draw(cursor_);
}

void GtkRemoteScreenArea::DrawCursor(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
  auto* self = static_cast<GtkRemoteScreenArea*>(data);
  const RCLayer::CursorPatch& cursor = self->presenter_->Cursor();
  if (cursor.image.IsEmpty()) return;
  // The widget's (0, 0) is the area's point (cursorLeft_, cursorTop_).
  cairo_translate(cr, -self->cursorLeft_, -self->cursorTop_);
  PaintPlaced(cr, cursor.image.Surface(), self->Placement(), cursor.rect.X, cursor.rect.Y);
}

ui::Point GtkRemoteScreenArea::ToView(double x, double y) const {
  // The host pixel under the pointer, as drawn, then to the gesture view.
  const ui::Point host = Placement().ToScreen(x, y);
  return bindings_.toView ? bindings_.toView(host.x, host.y) : host;
}

ui::Point GtkRemoteScreenArea::VisibleCentre() const {
  return {gtk_widget_get_width(scrolled_) / 2.0, gtk_widget_get_height(scrolled_) / 2.0};
}

void GtkRemoteScreenArea::ZoomTo(double zoom, ui::Point anchor) {
  const auto view = bindings_.zoomView.lock();
  if (!view || std::abs(zoom - view->ZoomScale()) < screen_zoom::kSameZoom) return;
  GtkAdjustment* h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled_));
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_));
  const ui::Point host =
      Placement().ToScreen(gtk_adjustment_get_value(h) + anchor.x, gtk_adjustment_get_value(v) + anchor.y);
  // The remote view zooms as under a pinch: its delegate keeps the zoom
  // within range and remembers it as the user's.
  view->ZoomByUser(zoom);
  anchor_ = Anchor{host, anchor};
  FollowZoom();
  // A picture that fits the window scrolls nowhere (and its area keeps the
  // window's size, so no new layout would come to take the anchor).
  const int width = gtk_drawing_area_get_content_width(GTK_DRAWING_AREA(area_));
  const int height = gtk_drawing_area_get_content_height(GTK_DRAWING_AREA(area_));
  if (width <= gtk_widget_get_width(scrolled_) && height <= gtk_widget_get_height(scrolled_)) anchor_.reset();
  bridge_.Wake();
}

void GtkRemoteScreenArea::OnResized() {
  // A scroll set during the layout would wait for the next one: it is set
  // right after.
  if (!anchor_ || anchorCall_ != 0) return;
  anchorCall_ = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer self) -> gboolean {
        auto* area = static_cast<GtkRemoteScreenArea*>(self);
        area->anchorCall_ = 0;
        area->ApplyAnchor();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkRemoteScreenArea::ApplyAnchor() {
  if (!anchor_) return;
  const Anchor anchor = *anchor_;
  anchor_.reset();
  // The scrolled window has taken the new size: scroll so the anchored host
  // pixel is back under the anchor.
  const ScreenPlacement placement = Placement();
  GtkAdjustment* h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled_));
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_));
  gtk_adjustment_set_value(h, placement.x + anchor.host.x * placement.zoom - anchor.visible.x);
  gtk_adjustment_set_value(v, placement.y + anchor.host.y * placement.zoom - anchor.visible.y);
}

bool GtkRemoteScreenArea::OnZoomKey(guint keyval, guint keycode, GdkModifierType state) {
  const auto view = bindings_.zoomView.lock();
  if (!view || (state & GDK_CONTROL_MASK) == 0 || (state & (GDK_ALT_MASK | GDK_SUPER_MASK)) != 0) return false;
  const double now = view->ZoomScale(), low = view->MinimumZoomScale(), high = view->MaximumZoomScale();
  double zoom = 0;
  switch (keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add: zoom = NextZoomStep(now, true, low, high); break;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract: zoom = NextZoomStep(now, false, low, high); break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0: zoom = low; break;
    case GDK_KEY_1:
    case GDK_KEY_KP_1: zoom = std::clamp(1.0, low, std::max(low, high)); break;
    default: return false;
  }
  // The Control of the shortcut stays in the window too.
  if (keyboard_) keyboard_->SwallowHeld();
  zoomKeys_.insert(keycode);
  ZoomTo(zoom, VisibleCentre());
  return true;
}

void GtkRemoteScreenArea::InstallInput() {
  gtk_widget_set_focusable(area_, TRUE);

  // The pointer is followed in the scrolled window, which scrolling and
  // zooming do not move (the area's own motion reports lag behind a new
  // layout); its place in the area is worked out from the scroll position.
  GtkEventController* motion = gtk_event_controller_motion_new();
  g_signal_connect(motion, "motion", G_CALLBACK(+[](GtkEventControllerMotion*, double x, double y, gpointer self) {
                     static_cast<GtkRemoteScreenArea*>(self)->OnMotion(x, y);
                   }),
                   this);
  motion_ = motion;
  gtk_widget_add_controller(scrolled_, motion);

  // Buttons and touches come raw: the host sees every press and release as
  // it happened (the toolkit's click gesture would fold a double click or
  // swallow a drag), and a finger's gesture is the recognizers' to read.
  GtkEventController* buttons = gtk_event_controller_legacy_new();
  g_signal_connect(buttons, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer self) -> gboolean {
                     return static_cast<GtkRemoteScreenArea*>(self)->OnRawEvent(event);
                   }),
                   this);
  Add(buttons);

  GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
  g_signal_connect(scroll, "scroll", G_CALLBACK(+[](GtkEventControllerScroll* c, double dx, double dy, gpointer self) -> gboolean {
                     return static_cast<GtkRemoteScreenArea*>(self)->OnScroll(
                         dx, dy, gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(c)));
                   }),
                   this);
  Add(scroll);

  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey* c, guint keyval, guint keycode, GdkModifierType state,
                                  gpointer self) -> gboolean {
                     auto* area = static_cast<GtkRemoteScreenArea*>(self);
                     if (area->OnZoomKey(keyval, keycode, state)) return TRUE;
                     return area->OnKey(true, keycode, gtk_event_controller_key_get_group(c));
                   }),
                   this);
  g_signal_connect(keys, "key-released",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint, guint keycode, GdkModifierType, gpointer data) {
                     auto* self = static_cast<GtkRemoteScreenArea*>(data);
                     // A zoom shortcut's key was never sent: nor is its release.
                     if (self->zoomKeys_.erase(keycode) > 0) return;
                     self->OnKey(false, keycode, 0);
                   }),
                   this);
  Add(keys);

  GtkEventController* focus = gtk_event_controller_focus_new();
  g_signal_connect(focus, "leave", G_CALLBACK(+[](GtkEventControllerFocus*, gpointer self) {
                     static_cast<GtkRemoteScreenArea*>(self)->OnFocusLost();
                   }),
                   this);
  Add(focus);
}

void GtkRemoteScreenArea::Add(GtkEventController* controller) {
  controllers_.push_back(controller);
  gtk_widget_add_controller(area_, controller);
}

void GtkRemoteScreenArea::FollowScroll() {
  pointerX_ = pointerVisibleX_ + gtk_adjustment_get_value(gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled_)));
  pointerY_ = pointerVisibleY_ + gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_)));
}

void GtkRemoteScreenArea::OnMotion(double x, double y) {
  pointerVisibleX_ = x;
  pointerVisibleY_ = y;
  FollowScroll();
  // With a button down this is a drag: the host follows it with the button held.
  if (touch_ == nullptr && bindings_.hover) bindings_.hover(ToView(pointerX_, pointerY_));
  bridge_.Wake();
}

bool GtkRemoteScreenArea::OnRawEvent(GdkEvent* event) {
  const GdkEventType type = gdk_event_get_event_type(event);
  switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      // A touch screen's pointer emulation: the touch itself is handled.
      if (gdk_event_get_pointer_emulated(event)) return true;
      OnButton(type == GDK_BUTTON_PRESS, gdk_button_event_get_button(event));
      return true;
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL: {
      // The event's place is the window surface's: into the area's own.
      GtkNative* native = gtk_widget_get_native(area_);
      if (!native) return true;
      double x = 0, y = 0, surfaceX = 0, surfaceY = 0;
      gdk_event_get_position(event, &x, &y);
      gtk_native_get_surface_transform(native, &surfaceX, &surfaceY);
      const graphene_point_t in = GRAPHENE_POINT_INIT(float(x - surfaceX), float(y - surfaceY));
      graphene_point_t out;
      if (!gtk_widget_compute_point(GTK_WIDGET(native), area_, &in, &out)) return true;
      OnTouch(type, gdk_event_get_event_sequence(event), out.x, out.y);
      return true;
    }
    default: return false;
  }
}

void GtkRemoteScreenArea::OnButton(bool pressed, guint button) {
  // A press on the screen brings the keyboard back to the host; it sends
  // nothing but the press itself.
  if (pressed) gtk_widget_grab_focus(area_);
  const auto which = ButtonOf(button);
  if (!which || !bindings_.button) return;
  // Control held for a ctrl+click goes to the host ahead of the button.
  if (keyboard_) keyboard_->SendHeld();
  if (bindings_.button(ToView(pointerX_, pointerY_), *which, pressed)) bridge_.Wake();
}

void GtkRemoteScreenArea::OnTouch(GdkEventType type, GdkEventSequence* sequence, double x, double y) {
  if (type == GDK_TOUCH_BEGIN) {
    if (touch_ != nullptr) return;
    gtk_widget_grab_focus(area_);
    touch_ = sequence;
  } else if (sequence != touch_) {
    return;
  }
  touchAt_ = ToView(x, y);
  switch (type) {
    case GDK_TOUCH_BEGIN: {
      pointer_->Pressed(MouseButton::Primary, touchAt_, 1);
      StopLongPressTimer();
      const auto ms = guint(ui::LongPressGestureRecognizer::kDefaultMinimumPressDuration * 1000);
      longPressTimer_ = g_timeout_add(
          ms,
          +[](gpointer data) -> gboolean {
            auto* self = static_cast<GtkRemoteScreenArea*>(data);
            self->longPressTimer_ = 0;
            self->pointer_->HeldStill(self->touchAt_);
            self->bridge_.Wake();
            return G_SOURCE_REMOVE;
          },
          this);
      break;
    }
    case GDK_TOUCH_UPDATE: pointer_->Moved(touchAt_); break;
    case GDK_TOUCH_END:
      StopLongPressTimer();
      pointer_->Released(MouseButton::Primary, touchAt_);
      touch_ = nullptr;
      break;
    default:
      StopLongPressTimer();
      pointer_->Cancel();
      touch_ = nullptr;
      break;
  }
  bridge_.Wake();
}

bool GtkRemoteScreenArea::OnScroll(double dx, double dy, GdkModifierType state) {
  const auto view = bindings_.zoomView.lock();
  if ((state & GDK_CONTROL_MASK) != 0 && view) {
    // Wheel up zooms in, about the host pixel under the pointer; the
    // Control held for it stays in the window.
    if (keyboard_) keyboard_->SwallowHeld();
    zoomWheel_ += dy;
    if (std::abs(zoomWheel_) < 1) return TRUE;
    const bool in = zoomWheel_ < 0;
    zoomWheel_ = 0;
    ZoomTo(NextZoomStep(view->ZoomScale(), in, view->MinimumZoomScale(), view->MaximumZoomScale()),
           {pointerVisibleX_, pointerVisibleY_});
    return TRUE;
  }
  // The host's wheel turns only up and down: its pointer message has no
  // sideways wheel, so a sideways turn sends nothing.
  (void)dx;
  if (dy == 0) return TRUE;
  // The host takes the wheel while it has input control; otherwise the wheel
  // scrolls the picture.
  if (keyboard_) keyboard_->SendHeld();
  if (!bindings_.wheel || !bindings_.wheel(ToView(pointerX_, pointerY_), dy)) return FALSE;
  bridge_.Wake();
  return TRUE;
}

bool GtkRemoteScreenArea::OnKey(bool pressed, guint keycode, guint group) {
  if (!keyboard_) return false;
  if (!pressed) {
    const bool taken = keyboard_->Released(keycode);
    bridge_.Wake();
    return taken;
  }
  bool taken = false;
  if (const auto position = KeyAtPosition(keycode - kXKeycodeOffset)) {
    // The key where it sits: the host's layout makes it a character.
    taken = keyboard_->Pressed(keycode, KeyCode(position->scanCode, position->VirtualKey(NumLockOn(area_))));
  } else {
    // No key of a PC keyboard: by what it types, through the key tables.
    guint keyval = 0;
    if (!gdk_display_translate_key(gtk_widget_get_display(area_), keycode, GdkModifierType(0), int(group), &keyval,
                                   nullptr, nullptr, nullptr)) {
      return false;
    }
    const auto key = KeyForKeyval(keyval);
    if (!key) return false;
    taken = keyboard_->Pressed(keycode, *key);
  }
  bridge_.Wake();
  return taken;
}

void GtkRemoteScreenArea::OnFocusLost() {
  StopLongPressTimer();
  touch_ = nullptr;
  zoomKeys_.clear();
  if (keyboard_) keyboard_->ReleaseAll();
  if (pointer_) pointer_->Cancel();
  bridge_.Wake();
}

void GtkRemoteScreenArea::StopLongPressTimer() {
  if (longPressTimer_ == 0) return;
  g_source_remove(longPressTimer_);
  longPressTimer_ = 0;
}

}  // namespace korvi::gtk
