#include "app/desktop/screen/GtkRemoteScreenArea.h"

#include <algorithm>
#include <cmath>

#include "app/desktop/screen/GtkKeyNames.h"
#include "platform/ui/GestureRecognizer.h"

namespace korvi::gtk {

namespace {

// Presenting goes ahead of other idle work so an update reaches the screen
// within the frame it arrived in.
constexpr int kPresentPriority = G_PRIORITY_HIGH_IDLE;

std::optional<MouseButton> ButtonOf(guint button) {
  switch (button) {
    case GDK_BUTTON_PRIMARY: return MouseButton::Primary;
    case GDK_BUTTON_SECONDARY: return MouseButton::Secondary;
    case GDK_BUTTON_MIDDLE: return MouseButton::Middle;
    default: return std::nullopt;
  }
}

}  // namespace

GtkRemoteScreenArea::GtkRemoteScreenArea(GtkMainLoopBridge& bridge, Bindings bindings)
    : bridge_(bridge), bindings_(std::move(bindings)) {
  area_ = gtk_drawing_area_new();
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), &GtkRemoteScreenArea::Draw, this, nullptr);
  scrolled_ = gtk_scrolled_window_new();
  g_object_ref_sink(scrolled_);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled_), area_);
  // Taking the keyboard focus (a click on the screen) must not scroll the
  // host's screen under the pointer.
  if (GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled_)); GTK_IS_VIEWPORT(viewport))
    gtk_viewport_set_scroll_to_focus(GTK_VIEWPORT(viewport), FALSE);
  gtk_widget_set_hexpand(scrolled_, TRUE);
  gtk_widget_set_vexpand(scrolled_, TRUE);

  presentCall_ = std::make_unique<GtkIdleCall>([this] { PresentNow(); }, kPresentPriority);
  presenter_ = std::make_unique<ScreenPresenter>(*bindings_.layer, [call = presentCall_.get()] { call->Schedule(); });
  if (bindings_.gestureView) pointer_.emplace(*bindings_.gestureView);
  if (bindings_.keys) keyboard_.emplace(keyMap_, bindings_.keys);
  InstallInput();
}

GtkRemoteScreenArea::~GtkRemoteScreenArea() {
  StopLongPressTimer();
  presentCall_->Cancel();
  presenter_.reset();
  // The widgets may outlive this object inside a window: they stop calling in.
  for (GtkEventController* controller : controllers_) gtk_widget_remove_controller(area_, controller);
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), nullptr, nullptr, nullptr);
  g_object_unref(scrolled_);
}

void GtkRemoteScreenArea::PresentNow() {
  const auto drawn = presenter_->Present();
  const auto surface = presenter_->Surface();
  const int width = surface ? surface->Width() : 0, height = surface ? surface->Height() : 0;
  if (gtk_drawing_area_get_content_width(GTK_DRAWING_AREA(area_)) != width ||
      gtk_drawing_area_get_content_height(GTK_DRAWING_AREA(area_)) != height) {
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area_), width);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area_), height);
  }
  if (!drawn.empty()) gtk_widget_queue_draw(area_);
}

void GtkRemoteScreenArea::Draw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
  auto* self = static_cast<GtkRemoteScreenArea*>(data);
  const auto surface = self->presenter_->Surface();
  if (!surface) return;
  surface->ReadSurface([cr](cairo_surface_t* pixels) {
    cairo_set_source_surface(cr, pixels, 0, 0);
    // Host pixels one to one: no smoothing between them.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
  });
}

ui::Point GtkRemoteScreenArea::ToView(double x, double y) const {
  return bindings_.toView ? bindings_.toView(x, y) : ui::Point{x, y};
}

void GtkRemoteScreenArea::InstallInput() {
  gtk_widget_set_focusable(area_, TRUE);

  GtkEventController* motion = gtk_event_controller_motion_new();
  g_signal_connect(motion, "motion", G_CALLBACK(+[](GtkEventControllerMotion*, double x, double y, gpointer self) {
                     static_cast<GtkRemoteScreenArea*>(self)->OnMotion(x, y);
                   }),
                   this);
  Add(motion);

  // Buttons come raw: a click that moves on must become a drag, which the
  // toolkit's click gesture would swallow.
  GtkEventController* buttons = gtk_event_controller_legacy_new();
  g_signal_connect(buttons, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer self) -> gboolean {
                     const GdkEventType type = gdk_event_get_event_type(event);
                     if (type != GDK_BUTTON_PRESS && type != GDK_BUTTON_RELEASE) return FALSE;
                     static_cast<GtkRemoteScreenArea*>(self)->OnButton(
                         type == GDK_BUTTON_PRESS, gdk_button_event_get_button(event), gdk_event_get_time(event));
                     return TRUE;
                   }),
                   this);
  Add(buttons);

  GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
  g_signal_connect(scroll, "scroll", G_CALLBACK(+[](GtkEventControllerScroll*, double dx, double dy, gpointer self) -> gboolean {
                     auto* area = static_cast<GtkRemoteScreenArea*>(self);
                     if (!area->pointer_ && !area->bindings_.wheel) return FALSE;
                     area->OnScroll(dx, dy);
                     return TRUE;
                   }),
                   this);
  Add(scroll);

  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey* c, guint, guint keycode, GdkModifierType, gpointer self) -> gboolean {
                     return static_cast<GtkRemoteScreenArea*>(self)->OnKey(true, keycode,
                                                                           gtk_event_controller_key_get_group(c));
                   }),
                   this);
  g_signal_connect(keys, "key-released",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint, guint keycode, GdkModifierType, gpointer self) {
                     static_cast<GtkRemoteScreenArea*>(self)->OnKey(false, keycode, 0);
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

void GtkRemoteScreenArea::OnMotion(double x, double y) {
  pointerX_ = x;
  pointerY_ = y;
  if (buttonsDown_ == 0 && bindings_.hover) bindings_.hover(ToView(x, y));
  if (pointer_) pointer_->Moved(ToView(x, y));
  bridge_.Wake();
}

void GtkRemoteScreenArea::OnButton(bool pressed, guint button, guint32 time) {
  if (pressed) gtk_widget_grab_focus(area_);
  buttonsDown_ = pressed ? buttonsDown_ + 1 : std::max(0, buttonsDown_ - 1);
  const auto which = ButtonOf(button);
  if (!pointer_ || !which) return;
  const ui::Point at = ToView(pointerX_, pointerY_);
  if (!pressed) {
    StopLongPressTimer();
    pointer_->Released(*which, at);
    bridge_.Wake();
    return;
  }
  int doubleClickTime = 400, doubleClickDistance = 5;
  g_object_get(gtk_widget_get_settings(area_), "gtk-double-click-time", &doubleClickTime,
               "gtk-double-click-distance", &doubleClickDistance, nullptr);
  const bool again = clicks_ > 0 && time - lastPressTime_ <= guint32(doubleClickTime) &&
                     std::hypot(pointerX_ - lastPressX_, pointerY_ - lastPressY_) <= doubleClickDistance;
  clicks_ = again ? clicks_ + 1 : 1;
  lastPressTime_ = time;
  lastPressX_ = pointerX_;
  lastPressY_ = pointerY_;
  pointer_->Pressed(*which, at, clicks_);
  if (*which == MouseButton::Primary) {
    StopLongPressTimer();
    const auto ms = guint(ui::LongPressGestureRecognizer::kDefaultMinimumPressDuration * 1000);
    longPressTimer_ = g_timeout_add(
        ms,
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<GtkRemoteScreenArea*>(data);
          self->longPressTimer_ = 0;
          self->pointer_->HeldStill(self->ToView(self->pointerX_, self->pointerY_));
          self->bridge_.Wake();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  bridge_.Wake();
}

void GtkRemoteScreenArea::OnScroll(double dx, double dy) {
  const ui::Point at = ToView(pointerX_, pointerY_);
  if (bindings_.wheel && bindings_.wheel(at, dx, dy)) {
    bridge_.Wake();
    return;
  }
  if (pointer_) pointer_->Scrolled(dx, dy, at);
  bridge_.Wake();
}

bool GtkRemoteScreenArea::OnKey(bool pressed, guint keycode, guint group) {
  if (!keyboard_) return false;
  if (!pressed) {
    const bool taken = keyboard_->Released(keycode);
    bridge_.Wake();
    return taken;
  }
  // The key's value without modifiers, so that its release names the same key.
  guint keyval = 0;
  if (!gdk_display_translate_key(gtk_widget_get_display(area_), keycode, GdkModifierType(0), int(group), &keyval,
                                 nullptr, nullptr, nullptr)) {
    return false;
  }
  const auto key = KeyForKeyval(keyval);
  if (!key) return false;
  const bool taken = keyboard_->Pressed(keycode, *key);
  bridge_.Wake();
  return taken;
}

void GtkRemoteScreenArea::OnFocusLost() {
  StopLongPressTimer();
  buttonsDown_ = 0;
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
