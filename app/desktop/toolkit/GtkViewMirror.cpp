#include "app/desktop/toolkit/GtkViewMirror.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/toolkit/GtkNativeView.h"
#include "app/desktop/toolkit/TextEdit.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ValueControls.h"

namespace korvi::gtk {

namespace {

enum class Kind {
  Custom,
  Button,
  TextField,
  SecureTextField,
  Label,
  Table,
  Switch,
  Spinner,
  Bar,
  Stepper,
  Slider,
  Segments,
  TextView,
  Image,
};

// A value the user types into a stepper's entry is taken as that many presses
// of plus or minus; a jump of more presses than this is refused, so one entry
// cannot keep the UI loop sending value changes for long.
constexpr double kMaxStepperPressesPerChange = 10000;

// What a row shows for the standard accessories, and on its delete button.
constexpr const char* kDisclosureSign = "\u203A";
constexpr const char* kCheckmarkSign = "\u2713";
constexpr const char* kDetailButtonSign = "\u24D8";
constexpr const char* kDeleteTitle = "Delete";
// A thumbnail of a row whose image view has no size of its own.
constexpr int kRowImageSide = 40;

// Kinds whose widget draws the whole view: their subviews are not mirrored.
bool IsLeaf(Kind kind) { return kind != Kind::Custom; }

std::optional<Kind> KindOf(const ui::View& view) {
  if (auto* field = dynamic_cast<const ui::TextField*>(&view)) {
    return field->SecureTextEntry() ? Kind::SecureTextField : Kind::TextField;
  }
  if (dynamic_cast<const ui::Button*>(&view)) return Kind::Button;
  if (dynamic_cast<const ui::Switch*>(&view)) return Kind::Switch;
  if (dynamic_cast<const ui::TableView*>(&view)) return Kind::Table;
  if (dynamic_cast<const ui::Label*>(&view)) return Kind::Label;
  if (dynamic_cast<const ui::ActivityIndicator*>(&view)) return Kind::Spinner;
  if (dynamic_cast<const ui::Toolbar*>(&view) || dynamic_cast<const ui::NavigationBar*>(&view)) return Kind::Bar;
  if (dynamic_cast<const ui::Stepper*>(&view)) return Kind::Stepper;
  if (dynamic_cast<const ui::Slider*>(&view)) return Kind::Slider;
  if (dynamic_cast<const ui::SegmentedControl*>(&view)) return Kind::Segments;
  if (dynamic_cast<const ui::TextView*>(&view)) return Kind::TextView;
  if (dynamic_cast<const ui::ImageView*>(&view)) return Kind::Image;
  return std::nullopt;
}

void SetTextIfDifferent(GtkEditable* editable, const std::string& text) {
  if (text != gtk_editable_get_text(editable)) gtk_editable_set_text(editable, text.c_str());
}

std::string BufferText(GtkTextBuffer* buffer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// The decimals a stepper's entry shows: enough for its step (0.25 needs two).
int DigitsForStep(double step) {
  int digits = 0;
  for (double scaled = step; digits < 6; scaled *= 10, ++digits) {
    if (std::abs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, scaled)) break;
  }
  return digits;
}

// The user's new stepper value as presses of plus or minus, so the stepper
// applies its own range, wrapping and step and sends one value change a press.
void PressStepperTowards(ui::Stepper& stepper, double target) {
  const double from = stepper.Value();
  const double step = stepper.StepValue();
  const double tolerance = step * 1e-6;
  const auto near = [tolerance](double a, double b) { return std::abs(a - b) <= tolerance; };
  if (stepper.Wraps() && !near(from, target)) {
    // The toolkit wraps from one end straight to the other: one press.
    if (near(from, stepper.Maximum()) && near(target, stepper.Minimum())) {
      stepper.IncrementByUser();
      return;
    }
    if (near(from, stepper.Minimum()) && near(target, stepper.Maximum())) {
      stepper.DecrementByUser();
      return;
    }
  }
  const double presses = std::round(std::abs(target - from) / step);
  if (!(presses >= 1) || presses > kMaxStepperPressesPerChange) return;
  const bool up = target > from;
  for (long i = 0; i < long(presses); ++i) {
    // A press past the end would wrap round, which the user did not ask for.
    const double next = stepper.Value() + (up ? step : -step);
    if (stepper.Wraps() && (next > stepper.Maximum() + tolerance || next < stepper.Minimum() - tolerance)) break;
    if (!(up ? stepper.IncrementByUser() : stepper.DecrementByUser())) break;
  }
}

// Whether the keyboard focus is on widget or inside it (an entry's focus
// lies on its inner text widget).
bool HoldsFocus(GtkWidget* widget) {
  GtkRoot* root = gtk_widget_get_root(widget);
  GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
  return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

// Whether a pointer event lies inside widget.
bool EventInside(GtkWidget* widget, GdkEvent* event) {
  double x = 0, y = 0;
  GtkNative* native = gtk_widget_get_native(widget);
  if (!native || !gdk_event_get_position(event, &x, &y)) return true;
  double offsetX = 0, offsetY = 0;
  gtk_native_get_surface_transform(native, &offsetX, &offsetY);
  double wx = 0, wy = 0;
  if (!gtk_widget_translate_coordinates(GTK_WIDGET(native), widget, x - offsetX, y - offsetY, &wx, &wy)) return true;
  return gtk_widget_contains(widget, wx, wy);
}

// Takes a widget out of whatever holds it (the container or a row's slot).
void Detach(GtkWidget* widget) {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (!parent) return;
  if (GTK_IS_FIXED(parent)) {
    gtk_fixed_remove(GTK_FIXED(parent), widget);
  } else if (GTK_IS_BOX(parent)) {
    gtk_box_remove(GTK_BOX(parent), widget);
  }
}

}  // namespace

struct GtkViewMirror::Binding {
  GtkViewMirror* mirror = nullptr;
  std::weak_ptr<ui::View> view;
  Kind kind = Kind::Custom;
  // The widget placed in the container; `inner` is the one that takes the
  // user's actions (the list inside a table's scrolled window).
  GtkWidget* widget = nullptr;
  GtkWidget* inner = nullptr;
  uint64_t generation = 0;
  // True while the mirror itself changes the widget: its signals are not the user's.
  bool updating = false;
  std::vector<ui::IndexPath> rows;
  // A table's rows as shown: each row hosts its cell's own controls (labels,
  // image views, switches, buttons), placed by kind in the row's slots.
  struct Row {
    const ui::View* cell = nullptr;
    GtkWidget* row = nullptr;
    GtkWidget* lead = nullptr;       // image views
    GtkWidget* texts = nullptr;      // the title line over the detail line
    GtkWidget* title = nullptr;      // the first label with text
    GtkWidget* details = nullptr;    // the other labels, side by side
    GtkWidget* trail = nullptr;      // controls
    GtkWidget* accessory = nullptr;  // the standard accessory's sign
    GtkWidget* remove = nullptr;     // the delete button of an editable row
  };
  std::vector<Row> cellRows;
  // The user asked for the delete button of this row (right button).
  std::optional<ui::IndexPath> offeredDelete;
  // A widget the mirror placed inside a table's row (not in the container).
  bool inRow = false;
  // The widget came from the owner's factory for this view only.
  bool fromFactory = false;
  // A bar's items as shown, and what each showed (title, enabled).
  std::vector<std::shared_ptr<ui::BarButtonItem>> items;
  std::vector<std::string> itemLooks;
  // A segmented control's buttons, one a segment, in order.
  std::vector<GtkWidget*> segments;
  // The user holds the slider's thumb: moves are drags between touch down and up.
  bool sliding = false;
  // The image the picture shows (loaded once per image).
  std::optional<std::optional<ui::Image>> image;
  // The field was first responder at the last sync: the keyboard focus is
  // given when it becomes first responder, never again while it stays so.
  bool firstResponder = false;

  template <typename T>
  std::shared_ptr<T> Lock() const {
    return std::dynamic_pointer_cast<T>(view.lock());
  }
  // After the user's action: run the UI loop, whose end brings the widgets
  // back in step (a refused edit shows the control's own value again).
  void Acted() const { mirror->bridge_.Wake(); }
};

namespace {

using Binding = GtkViewMirror::Binding;

void ConnectButton(Binding* b) {
  g_signal_connect(b->widget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     auto* b = static_cast<Binding*>(data);
                     if (auto button = b->Lock<ui::Button>()) button->Tap();
                     b->Acted();
                   }),
                   b);
}

void ConnectTextField(Binding* b) {
  g_signal_connect(b->widget, "changed", G_CALLBACK(+[](GtkEditable* editable, gpointer data) {
                     auto* b = static_cast<Binding*>(data);
                     if (b->updating) return;
                     auto field = b->Lock<ui::TextField>();
                     if (!field) return;
                     // Typing back what a refused edit took away, before the
                     // widgets are synced, changes nothing: no empty edit.
                     const std::string now = gtk_editable_get_text(editable);
                     if (now != field->Text()) {
                       const TextEdit edit = EditBetween(field->Text(), now);
                       field->ReplaceByUser(edit.range, edit.replacement);
                     }
                     b->Acted();
                   }),
                   b);
  g_signal_connect(b->widget, "activate", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* b = static_cast<Binding*>(data);
                     if (auto field = b->Lock<ui::TextField>()) field->PressReturnByUser();
                     b->Acted();
                   }),
                   b);
  GtkEventController* focus = gtk_event_controller_focus_new();
  g_signal_connect(focus, "enter", G_CALLBACK(+[](GtkEventControllerFocus*, gpointer data) {
                     auto* b = static_cast<Binding*>(data);
                     if (b->updating) return;
                     if (auto field = b->Lock<ui::TextField>(); field && !field->IsFirstResponder()) field->FocusByUser();
                     b->Acted();
                   }),
                   b);
  gtk_widget_add_controller(b->widget, focus);
}

void ConnectSwitch(Binding* b) {
  g_signal_connect(b->widget, "state-set", G_CALLBACK(+[](GtkSwitch*, gboolean, gpointer data) -> gboolean {
                     auto* b = static_cast<Binding*>(data);
                     if (b->updating) return FALSE;
                     if (auto control = b->Lock<ui::Switch>()) control->ToggleByUser();
                     b->Acted();
                     return FALSE;
                   }),
                   b);
}

// The user deletes the row at index of the list (swipe and delete).
void DeleteRowOf(Binding* b, int index) {
  auto table = b->Lock<ui::TableView>();
  if (!table || index < 0 || std::size_t(index) >= b->rows.size()) return;
  b->offeredDelete.reset();
  table->DeleteRowByUser(b->rows[std::size_t(index)]);
  b->Acted();
}

void ConnectTable(Binding* b) {
  g_signal_connect(b->inner, "row-activated", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, gpointer data) {
                     auto* b = static_cast<Binding*>(data);
                     if (b->updating) return;
                     const int index = gtk_list_box_row_get_index(row);
                     auto table = b->Lock<ui::TableView>();
                     if (table && index >= 0 && std::size_t(index) < b->rows.size()) {
                       table->SelectRowByUser(b->rows[std::size_t(index)]);
                     }
                     b->Acted();
                   }),
                   b);
  // The Delete key deletes the row that has the keyboard focus (or the
  // selected one), as a swipe and a tap on delete would.
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer data) -> gboolean {
                     auto* b = static_cast<Binding*>(data);
                     if (key != GDK_KEY_Delete && key != GDK_KEY_KP_Delete) return FALSE;
                     GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(b->inner));
                     GtkWidget* row = focus ? gtk_widget_get_ancestor(focus, GTK_TYPE_LIST_BOX_ROW) : nullptr;
                     if (!row) row = GTK_WIDGET(gtk_list_box_get_selected_row(GTK_LIST_BOX(b->inner)));
                     if (!row) return FALSE;
                     DeleteRowOf(b, gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(row)));
                     return TRUE;
                   }),
                   b);
  gtk_widget_add_controller(b->inner, keys);
  // The right button offers the row's delete button, as a swipe does.
  GtkGesture* offer = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(offer), GDK_BUTTON_SECONDARY);
  g_signal_connect(offer, "pressed", G_CALLBACK(+[](GtkGestureClick*, int, double, double y, gpointer data) {
                     auto* b = static_cast<Binding*>(data);
                     GtkListBoxRow* row = gtk_list_box_get_row_at_y(GTK_LIST_BOX(b->inner), int(y));
                     const int index = row ? gtk_list_box_row_get_index(row) : -1;
                     auto table = b->Lock<ui::TableView>();
                     if (!table || index < 0 || std::size_t(index) >= b->rows.size()) return;
                     const ui::IndexPath path = b->rows[std::size_t(index)];
                     b->offeredDelete = b->offeredDelete == path ? std::nullopt : std::optional<ui::IndexPath>(path);
                     b->Acted();
                   }),
                   b);
  gtk_widget_add_controller(b->inner, GTK_EVENT_CONTROLLER(offer));
}

void ConnectStepper(Binding* b) {
  g_signal_connect(b->widget, "value-changed", G_CALLBACK(+[](GtkSpinButton* spin, gpointer data) {
                     auto* b = static_cast<Binding*>(data);
                     if (b->updating) return;
                     if (auto stepper = b->Lock<ui::Stepper>()) PressStepperTowards(*stepper, gtk_spin_button_get_value(spin));
                     b->Acted();
                   }),
                   b);
}

void ConnectSlider(Binding* b) {
  g_signal_connect(b->widget, "value-changed", G_CALLBACK(+[](GtkRange* range, gpointer data) {
                     auto* b = static_cast<Binding*>(data);
                     if (b->updating) return;
                     if (auto slider = b->Lock<ui::Slider>()) {
                       const auto value = float(gtk_range_get_value(range));
                       // A move without the pointer held (keys, scrolling) is a whole slide.
                       if (b->sliding) {
                         slider->DragByUser(value);
                       } else {
                         slider->SlideByUser(value);
                       }
                     }
                     b->Acted();
                   }),
                   b);
  // Watches presses before the scale's own gestures take them, and lets
  // them pass: the slider's touch phases frame the drag.
  GtkEventController* touches = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(touches, GTK_PHASE_CAPTURE);
  g_signal_connect(touches, "event", G_CALLBACK(+[](GtkEventControllerLegacy* controller, GdkEvent* event, gpointer data) -> gboolean {
                     auto* b = static_cast<Binding*>(data);
                     auto slider = b->Lock<ui::Slider>();
                     if (!slider) return FALSE;
                     switch (gdk_event_get_event_type(event)) {
                       case GDK_BUTTON_PRESS:
                       case GDK_TOUCH_BEGIN:
                         if (!b->sliding) b->sliding = slider->TouchDownByUser();
                         break;
                       case GDK_BUTTON_RELEASE:
                       case GDK_TOUCH_END:
                         if (!b->sliding) break;
                         b->sliding = false;
                         slider->TouchUpByUser(EventInside(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)), event));
                         b->Acted();
                         break;
                       case GDK_TOUCH_CANCEL:
                       case GDK_GRAB_BROKEN:
                         if (!b->sliding) break;
                         b->sliding = false;
                         slider->CancelTouchByUser();
                         b->Acted();
                         break;
                       default: break;
                     }
                     return FALSE;
                   }),
                   b);
  gtk_widget_add_controller(b->widget, touches);
}

void ConnectTextView(Binding* b) {
  g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(b->inner)), "changed",
                   G_CALLBACK(+[](GtkTextBuffer* buffer, gpointer data) {
                     auto* b = static_cast<Binding*>(data);
                     if (b->updating) return;
                     auto view = b->Lock<ui::TextView>();
                     if (!view) return;
                     const std::string now = BufferText(buffer);
                     // An edit that undoes a refused one before the widgets are
                     // synced changes nothing: no empty edit (which a delegate
                     // may read as a backspace) reaches the view.
                     if (now != view->Text()) {
                       const TextEdit edit = EditBetween(view->Text(), now);
                       view->ReplaceByUser(edit.range, edit.replacement);
                     }
                     b->Acted();
                   }),
                   b);
}

// The segments' buttons, made again when their number changes.
void MakeSegmentButtons(Binding& b, int count) {
  for (GtkWidget* button : b.segments) {
    g_signal_handlers_disconnect_matched(button, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &b);
    gtk_box_remove(GTK_BOX(b.widget), button);
  }
  b.segments.clear();
  for (int i = 0; i < count; ++i) {
    GtkWidget* button = gtk_toggle_button_new();
    gtk_widget_set_hexpand(button, TRUE);
    g_object_set_data(G_OBJECT(button), "korvi-segment", GINT_TO_POINTER(i));
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                       auto* b = static_cast<Binding*>(data);
                       if (b->updating) return;
                       const int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "korvi-segment"));
                       auto control = b->Lock<ui::SegmentedControl>();
                       if (control && index < control->NumberOfSegments()) control->SelectByUser(index);
                       b->Acted();
                     }),
                     &b);
    gtk_box_append(GTK_BOX(b.widget), button);
    b.segments.push_back(button);
  }
}

GtkWidget* MakeWidget(Binding* b) {
  switch (b->kind) {
    case Kind::Button:
      b->widget = gtk_button_new();
      // A click on a button leaves the keyboard where it was (the remote
      // screen keeps its keys); Tab still reaches every button.
      gtk_widget_set_focus_on_click(b->widget, FALSE);
      ConnectButton(b);
      break;
    case Kind::TextField: b->widget = gtk_entry_new(); ConnectTextField(b); break;
    case Kind::SecureTextField:
      // The toolkit's password entry shows dots, offers no copy or cut and
      // keeps its text out of the clipboard; the peek icon stays off.
      b->widget = gtk_password_entry_new();
      gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(b->widget), FALSE);
      ConnectTextField(b);
      break;
    case Kind::Label:
      b->widget = gtk_label_new(nullptr);
      // Labels and pictures take no touches in the UI layer: the pointer goes
      // through them to what lies below (the remote screen under its marker
      // and background image, say).
      gtk_widget_set_can_target(b->widget, FALSE);
      break;
    case Kind::Switch: b->widget = gtk_switch_new(); ConnectSwitch(b); break;
    case Kind::Spinner: b->widget = gtk_spinner_new(); break;
    case Kind::Table:
      b->inner = gtk_list_box_new();
      gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(b->inner), TRUE);
      b->widget = gtk_scrolled_window_new();
      // Rows fit the table's width; only the rows' number scrolls.
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(b->widget), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
      gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(b->widget), b->inner);
      ConnectTable(b);
      break;
    case Kind::Bar: b->widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6); break;
    case Kind::Stepper:
      b->widget = gtk_spin_button_new(gtk_adjustment_new(0, 0, 100, 1, 1, 0), 1, 0);
      gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(b->widget), TRUE);
      ConnectStepper(b);
      break;
    case Kind::Slider:
      b->widget = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, gtk_adjustment_new(0, 0, 1, 0.01, 0.1, 0));
      gtk_scale_set_draw_value(GTK_SCALE(b->widget), FALSE);
      ConnectSlider(b);
      break;
    case Kind::Segments:
      b->widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      gtk_widget_add_css_class(b->widget, "linked");
      break;
    case Kind::TextView:
      b->inner = gtk_text_view_new();
      gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(b->inner), GTK_WRAP_WORD_CHAR);
      b->widget = gtk_scrolled_window_new();
      gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(b->widget), b->inner);
      ConnectTextView(b);
      break;
    case Kind::Image:
      b->widget = gtk_picture_new();
      gtk_picture_set_can_shrink(GTK_PICTURE(b->widget), TRUE);
      gtk_widget_set_can_target(b->widget, FALSE);
      break;
    case Kind::Custom: break;
  }
  return b->widget;
}

// A bar's items as buttons (spaces as stretching gaps), the navigation bar's
// title between its left and right items; rebuilt when an item or its look
// changes.
void UpdateBar(Binding& b, ui::View& view) {
  std::vector<std::shared_ptr<ui::BarButtonItem>> items;
  std::string title;
  if (auto* toolbar = dynamic_cast<ui::Toolbar*>(&view)) {
    items = toolbar->Items();
  } else if (auto* bar = dynamic_cast<ui::NavigationBar*>(&view)) {
    items = bar->LeftItems();
    items.push_back(nullptr);  // the title's place
    items.insert(items.end(), bar->RightItems().begin(), bar->RightItems().end());
    title = bar->Title();
  }
  std::vector<std::string> looks;
  for (const auto& item : items) {
    looks.push_back(item ? item->Title() + (item->Enabled() ? "+" : "-") + (item->Selected() ? "on" : "off") +
                               std::to_string(int(item->SystemItem()))
                         : "title:" + title);
  }
  if (items == b.items && looks == b.itemLooks) return;
  while (GtkWidget* child = gtk_widget_get_first_child(b.widget)) gtk_box_remove(GTK_BOX(b.widget), child);
  for (const auto& item : items) {
    if (!item) {
      GtkWidget* label = gtk_label_new(title.c_str());
      gtk_widget_set_hexpand(label, TRUE);
      gtk_box_append(GTK_BOX(b.widget), label);
      continue;
    }
    if (item->SystemItem() == ui::BarSystemItem::FlexibleSpace || item->SystemItem() == ui::BarSystemItem::FixedSpace) {
      GtkWidget* gap = gtk_label_new(nullptr);
      gtk_widget_set_hexpand(gap, item->SystemItem() == ui::BarSystemItem::FlexibleSpace);
      gtk_box_append(GTK_BOX(b.widget), gap);
      continue;
    }
    std::string label = item->Title();
    if (label.empty()) {
      switch (item->SystemItem()) {
        case ui::BarSystemItem::Done: label = "Done"; break;
        case ui::BarSystemItem::Cancel: label = "Cancel"; break;
        case ui::BarSystemItem::Edit: label = "Edit"; break;
        case ui::BarSystemItem::Add: label = "+"; break;
        default: break;
      }
    }
    // A tinted item is a toggle: it shows whether it is on.
    const bool toggle = item->Tint().has_value();
    GtkWidget* button = toggle ? gtk_toggle_button_new_with_label(label.c_str()) : gtk_button_new_with_label(label.c_str());
    if (toggle) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), item->Selected());
    gtk_widget_set_sensitive(button, item->Enabled());
    // A click leaves the keyboard where it was, as on every button.
    gtk_widget_set_focus_on_click(button, FALSE);
    // The button holds its item weakly: a bar that changes its items drops it.
    auto* weak = new std::weak_ptr<ui::BarButtonItem>(item);
    g_signal_connect_data(button, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                            if (auto item = static_cast<std::weak_ptr<ui::BarButtonItem>*>(data)->lock()) {
                              item->Tap();
                              // The item says whether it is on, not the click.
                              if (GTK_IS_TOGGLE_BUTTON(button))
                                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), item->Selected());
                            }
                            auto* mirror = static_cast<Binding*>(g_object_get_data(G_OBJECT(button), "korvi-binding"));
                            if (mirror) mirror->Acted();
                          }),
                          weak, +[](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<ui::BarButtonItem>*>(data); },
                          GConnectFlags(0));
    g_object_set_data(G_OBJECT(button), "korvi-binding", &b);
    gtk_box_append(GTK_BOX(b.widget), button);
  }
  b.items = std::move(items);
  b.itemLooks = std::move(looks);
}

void UpdateStepper(Binding& b, const ui::Stepper& stepper) {
  auto* spin = GTK_SPIN_BUTTON(b.widget);
  GtkAdjustment* adjustment = gtk_spin_button_get_adjustment(spin);
  if (gtk_adjustment_get_lower(adjustment) != stepper.Minimum() || gtk_adjustment_get_upper(adjustment) != stepper.Maximum() ||
      gtk_adjustment_get_step_increment(adjustment) != stepper.StepValue() ||
      gtk_adjustment_get_value(adjustment) != stepper.Value()) {
    gtk_adjustment_configure(adjustment, stepper.Value(), stepper.Minimum(), stepper.Maximum(), stepper.StepValue(),
                             stepper.StepValue(), 0);
  }
  const int digits = DigitsForStep(stepper.StepValue());
  if (int(gtk_spin_button_get_digits(spin)) != digits) gtk_spin_button_set_digits(spin, guint(digits));
  if (bool(gtk_spin_button_get_wrap(spin)) != stepper.Wraps()) gtk_spin_button_set_wrap(spin, stepper.Wraps());
}

void UpdateSlider(Binding& b, const ui::Slider& slider) {
  GtkAdjustment* adjustment = gtk_range_get_adjustment(GTK_RANGE(b.widget));
  const double span = double(slider.Maximum()) - double(slider.Minimum());
  if (gtk_adjustment_get_lower(adjustment) != double(slider.Minimum()) ||
      gtk_adjustment_get_upper(adjustment) != double(slider.Maximum()) ||
      gtk_adjustment_get_value(adjustment) != double(slider.Value())) {
    // Arrow keys move a hundredth of the range, page keys a tenth.
    gtk_adjustment_configure(adjustment, slider.Value(), slider.Minimum(), slider.Maximum(), span / 100, span / 10, 0);
  }
}

void UpdateSegments(Binding& b, const ui::SegmentedControl& control) {
  if (int(b.segments.size()) != control.NumberOfSegments()) MakeSegmentButtons(b, control.NumberOfSegments());
  // Segments without widths of their own share the control's width equally.
  bool equal = true;
  for (int i = 0; i < control.NumberOfSegments(); ++i) equal = equal && control.WidthAt(i) <= 0;
  if (bool(gtk_box_get_homogeneous(GTK_BOX(b.widget))) != equal) gtk_box_set_homogeneous(GTK_BOX(b.widget), equal);
  for (int i = 0; i < control.NumberOfSegments(); ++i) {
    GtkWidget* button = b.segments[std::size_t(i)];
    // An image segment shows its title, if it has one; the toolkit button
    // has no picture of the interface's image.
    const std::string title = control.TitleAt(i);
    const char* shown = gtk_button_get_label(GTK_BUTTON(button));
    if (!shown || title != shown) {
      gtk_button_set_label(GTK_BUTTON(button), title.c_str());
      // A narrow control shortens its titles rather than growing past its place.
      if (GtkWidget* label = gtk_button_get_child(GTK_BUTTON(button)); label && GTK_IS_LABEL(label)) {
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
      }
    }
    gtk_widget_set_sensitive(button, control.SegmentEnabled(i));
    const double width = control.WidthAt(i);
    gtk_widget_set_size_request(button, width > 0 ? int(width) : -1, -1);
    const bool selected = control.SelectedIndex() == i;
    if (bool(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) != selected) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), selected);
    }
  }
}

void UpdateTextView(Binding& b, const ui::TextView& view) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(b.inner));
  const std::string& text = view.Text();
  if (BufferText(buffer) != text) {
    gtk_text_buffer_set_text(buffer, text.data(), int(std::min<std::size_t>(text.size(), INT_MAX)));
  }
  gtk_text_view_set_editable(GTK_TEXT_VIEW(b.inner), view.Editable());
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(b.inner), view.Editable());
}

// The image's resource from the app bundle, decoded by the toolkit; a name
// the bundle does not hold (or a file that does not decode) shows nothing.
void UpdateImage(Binding& b, const ui::ImageView& view) {
  if (b.image && *b.image == view.GetImage()) return;
  b.image = view.GetImage();
  GdkTexture* texture = nullptr;
  if (view.GetImage()) {
    if (auto path = ui::Bundle::Main().PathForResource(view.GetImage()->name, "png")) {
      texture = gdk_texture_new_from_filename(path->c_str(), nullptr);
    }
  }
  gtk_picture_set_paintable(GTK_PICTURE(b.widget), texture ? GDK_PAINTABLE(texture) : nullptr);
  if (texture) g_object_unref(texture);
}

void UpdateWidget(Binding& b, ui::View& view) {
  b.updating = true;
  if (auto* control = dynamic_cast<ui::Control*>(&view)) gtk_widget_set_sensitive(b.widget, control->Enabled());
  switch (b.kind) {
    case Kind::Button: {
      std::string title = static_cast<ui::Button&>(view).CurrentTitle();
      // A button of a row that shows only a picture is the row's detail button.
      if (title.empty() && b.inRow) title = kDetailButtonSign;
      const char* shown = gtk_button_get_label(GTK_BUTTON(b.widget));
      if (!shown || title != shown) gtk_button_set_label(GTK_BUTTON(b.widget), title.c_str());
      break;
    }
    case Kind::TextField:
    case Kind::SecureTextField: {
      auto& field = static_cast<ui::TextField&>(view);
      SetTextIfDifferent(GTK_EDITABLE(b.widget), field.Text());
      g_object_set(b.widget, "placeholder-text", field.Placeholder().c_str(), nullptr);
      // Focusing an entry selects its text, so the focus is given once, when
      // the field becomes first responder; a sync while the user types (whose
      // keys land in the entry's inner text widget) leaves it where it is.
      // A grab the toolkit refuses (the entry not shown yet) is tried again.
      if (!field.IsFirstResponder()) {
        b.firstResponder = false;
      } else if (!b.firstResponder) {
        b.firstResponder = HoldsFocus(b.widget) || gtk_widget_grab_focus(b.widget);
      }
      break;
    }
    case Kind::Label: {
      auto& label = static_cast<ui::Label&>(view);
      if (label.Text() != gtk_label_get_text(GTK_LABEL(b.widget))) gtk_label_set_text(GTK_LABEL(b.widget), label.Text().c_str());
      gtk_label_set_wrap(GTK_LABEL(b.widget), label.NumberOfLines() != 1);
      gtk_label_set_xalign(GTK_LABEL(b.widget), label.Alignment() == ui::TextAlignment::Left     ? 0.0F
                                                : label.Alignment() == ui::TextAlignment::Center ? 0.5F
                                                                                                 : 1.0F);
      break;
    }
    case Kind::Switch: {
      const bool on = static_cast<ui::Switch&>(view).On();
      if (bool(gtk_switch_get_active(GTK_SWITCH(b.widget))) != on) gtk_switch_set_active(GTK_SWITCH(b.widget), on);
      break;
    }
    case Kind::Spinner: gtk_spinner_set_spinning(GTK_SPINNER(b.widget), static_cast<ui::ActivityIndicator&>(view).IsAnimating()); break;
    case Kind::Table: break;  // rows: GtkViewMirror::SyncRows
    case Kind::Bar: UpdateBar(b, view); break;
    case Kind::Stepper: UpdateStepper(b, static_cast<ui::Stepper&>(view)); break;
    case Kind::Slider: UpdateSlider(b, static_cast<ui::Slider&>(view)); break;
    case Kind::Segments: UpdateSegments(b, static_cast<ui::SegmentedControl&>(view)); break;
    case Kind::TextView: UpdateTextView(b, static_cast<ui::TextView&>(view)); break;
    case Kind::Image: UpdateImage(b, static_cast<ui::ImageView&>(view)); break;
    case Kind::Custom: break;
  }
  b.updating = false;
}

}  // namespace

GtkViewMirror::GtkViewMirror(GtkMainLoopBridge& bridge, std::shared_ptr<ui::View> root)
    : bridge_(bridge), root_(std::move(root)), fixed_(gtk_fixed_new()) {
  g_object_ref_sink(fixed_);
}

GtkViewMirror::~GtkViewMirror() {
  for (auto& [view, binding] : bindings_) Drop(*binding);
  bindings_.clear();
  g_object_unref(fixed_);
}

void GtkViewMirror::SetCustomWidget(const ui::View& view, GtkWidget* widget) {
  if (auto it = bindings_.find(&view); it != bindings_.end()) {
    Drop(*it->second);
    bindings_.erase(it);
  }
  custom_[&view] = widget;
}

GtkWidget* GtkViewMirror::WidgetFor(const ui::View& view) const {
  const auto it = bindings_.find(&view);
  return it == bindings_.end() ? nullptr : it->second->widget;
}

void GtkViewMirror::Drop(Binding& binding) {
  if (!binding.widget) return;
  if (binding.kind == Kind::Bar) {
    for (GtkWidget* child = gtk_widget_get_first_child(binding.widget); child; child = gtk_widget_get_next_sibling(child))
      g_object_set_data(G_OBJECT(child), "korvi-binding", nullptr);
  }
  g_signal_handlers_disconnect_matched(binding.widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &binding);
  if (binding.inner) {
    g_signal_handlers_disconnect_matched(binding.inner, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &binding);
  }
  if (binding.kind == Kind::TextView) {
    g_signal_handlers_disconnect_matched(gtk_text_view_get_buffer(GTK_TEXT_VIEW(binding.inner)), G_SIGNAL_MATCH_DATA, 0, 0,
                                         nullptr, nullptr, &binding);
  }
  for (GtkWidget* button : binding.segments) {
    g_signal_handlers_disconnect_matched(button, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &binding);
  }
  binding.segments.clear();
  if (GListModel* controllers = gtk_widget_observe_controllers(binding.widget)) {
    for (guint i = 0, n = g_list_model_get_n_items(controllers); i < n; ++i) {
      auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
      g_signal_handlers_disconnect_matched(controller, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &binding);
      g_object_unref(controller);
    }
    g_object_unref(controllers);
  }
  // A widget that goes while it holds the keyboard focus hands it back first:
  // the password entry keeps watching the keyboard while focused.
  if (GtkRoot* root = gtk_widget_get_root(binding.widget)) {
    GtkWidget* focus = gtk_root_get_focus(root);
    if (focus && (focus == binding.widget || gtk_widget_is_ancestor(focus, binding.widget))) gtk_root_set_focus(root, nullptr);
  }
  if (binding.kind == Kind::Table) gtk_list_box_set_header_func(GTK_LIST_BOX(binding.inner), nullptr, nullptr, nullptr);
  Detach(binding.widget);
  g_object_unref(binding.widget);
  binding.widget = nullptr;
}

GtkViewMirror::Binding* GtkViewMirror::BindingFor(const std::shared_ptr<ui::View>& view) {
  const auto it = bindings_.find(view.get());
  const auto custom = custom_.find(view.get());
  GtkWidget* own = custom != custom_.end() ? custom->second : nullptr;
  if (!own) {
    if (auto* native = dynamic_cast<IGtkNativeView*>(view.get())) own = native->NativeWidget();
  }
  std::optional<Kind> kind = own ? std::optional<Kind>(Kind::Custom) : KindOf(*view);
  bool fromFactory = false;
  if (!kind && factory_ && it == bindings_.end()) {
    if ((own = factory_(*view))) {
      kind = Kind::Custom;
      fromFactory = true;
      custom_[view.get()] = own;
    }
  }
  if (it != bindings_.end()) {
    // A view whose kind changed (a field made secure) gets a new widget; a
    // new view at the address of a gone one is a different view.
    if (kind && it->second->kind == *kind && it->second->view.lock() == view) return it->second.get();
    Forget(it);
    return BindingFor(view);
  }
  if (!kind) return nullptr;
  auto binding = std::make_unique<Binding>();
  binding->mirror = this;
  binding->view = view;
  binding->kind = *kind;
  binding->fromFactory = fromFactory;
  if (*kind == Kind::Custom) {
    binding->widget = own;
  } else {
    MakeWidget(binding.get());
  }
  g_object_ref_sink(binding->widget);
  Binding* raw = binding.get();
  bindings_[view.get()] = std::move(binding);
  return raw;
}

namespace {

// A row's box: picture, texts, controls, accessory, delete button.
GtkViewMirror::Binding::Row MakeRow(const ui::View* cell) {
  GtkViewMirror::Binding::Row row;
  row.cell = cell;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_widget_set_margin_start(box, 8);
  gtk_widget_set_margin_end(box, 8);
  gtk_widget_set_margin_top(box, 4);
  gtk_widget_set_margin_bottom(box, 4);
  row.lead = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  row.texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_hexpand(row.texts, TRUE);
  gtk_widget_set_valign(row.texts, GTK_ALIGN_CENTER);
  row.title = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  row.details = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_append(GTK_BOX(row.texts), row.title);
  gtk_box_append(GTK_BOX(row.texts), row.details);
  row.trail = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_valign(row.trail, GTK_ALIGN_CENTER);
  row.accessory = gtk_label_new(nullptr);
  row.remove = gtk_button_new_with_label(kDeleteTitle);
  gtk_widget_add_css_class(row.remove, "destructive-action");
  gtk_widget_set_valign(row.remove, GTK_ALIGN_CENTER);
  for (GtkWidget* part : {row.lead, row.texts, row.trail, row.accessory, row.remove}) gtk_box_append(GTK_BOX(box), part);
  row.row = gtk_list_box_row_new();
  gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row.row), box);
  return row;
}

// The cell's views the mirror shows in its row, in the tree's order: views of
// a kind the mirror knows (not a table), and inside the others.
void CellViews(const std::shared_ptr<ui::View>& view, std::vector<std::shared_ptr<ui::View>>& out) {
  for (const auto& sub : view->Subviews()) {
    if (sub->Hidden() || sub->Alpha() <= 0) continue;
    const std::optional<Kind> kind = KindOf(*sub);
    if (kind && *kind != Kind::Table) {
      out.push_back(sub);
    } else if (!kind) {
      CellViews(sub, out);
    }
  }
}

// The slot of a row that holds a view of this kind; a label goes to the
// title line when it is the row's title.
GtkWidget* SlotFor(const GtkViewMirror::Binding::Row& row, Kind kind, bool title) {
  if (kind == Kind::Image) return row.lead;
  if (kind == Kind::Label) return title ? row.title : row.details;
  return row.trail;
}

const char* AccessorySign(ui::CellAccessory accessory) {
  switch (accessory) {
    case ui::CellAccessory::DisclosureIndicator:
    case ui::CellAccessory::DetailDisclosureButton: return kDisclosureSign;
    case ui::CellAccessory::Checkmark: return kCheckmarkSign;
    case ui::CellAccessory::None: break;
  }
  return "";
}

}  // namespace

void GtkViewMirror::SyncRows(Binding& b, ui::TableView& table) {
  auto* list = GTK_LIST_BOX(b.inner);
  b.rows = table.IndexPathsForRows();
  std::vector<ui::TableViewCell*> cells;
  for (const ui::IndexPath& path : b.rows) cells.push_back(table.CellAt(path));
  bool same = cells.size() == b.cellRows.size();
  for (std::size_t i = 0; same && i < cells.size(); ++i) same = b.cellRows[i].cell == cells[i];
  if (!same) {
    b.updating = true;
    // The cells' widgets survive their rows: the bindings hold them.
    while (GtkWidget* child = gtk_widget_get_first_child(b.inner)) gtk_list_box_remove(list, child);
    b.cellRows.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) {
      b.cellRows.push_back(MakeRow(cells[i]));
      Binding::Row& row = b.cellRows.back();
      g_signal_connect(row.remove, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                         GtkWidget* at = gtk_widget_get_ancestor(GTK_WIDGET(button), GTK_TYPE_LIST_BOX_ROW);
                         if (at) DeleteRowOf(static_cast<Binding*>(data), gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(at)));
                       }),
                       &b);
      gtk_list_box_append(list, row.row);
    }
    // A line between sections.
    gtk_list_box_set_header_func(
        list,
        +[](GtkListBoxRow* row, GtkListBoxRow* before, gpointer data) {
          auto* b = static_cast<Binding*>(data);
          const int at = gtk_list_box_row_get_index(row);
          const bool starts = before && at > 0 && std::size_t(at) < b->rows.size() &&
                              b->rows[std::size_t(at)].section != b->rows[std::size_t(at) - 1].section;
          if (!starts) {
            gtk_list_box_row_set_header(row, nullptr);
          } else if (!gtk_list_box_row_get_header(row)) {
            gtk_list_box_row_set_header(row, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
          }
        },
        &b, nullptr);
    b.updating = false;
  }
  if (b.offeredDelete && std::find(b.rows.begin(), b.rows.end(), *b.offeredDelete) == b.rows.end()) b.offeredDelete.reset();
  ui::ITableViewDataSource* source = table.DataSource();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    Binding::Row& row = b.cellRows[i];
    ui::TableViewCell* cell = cells[i];
    if (!cell) continue;
    std::vector<std::shared_ptr<ui::View>> views;
    CellViews(cell->shared_from_this(), views);
    std::map<GtkWidget*, GtkWidget*> previous;  // per slot: the widget placed last
    bool titled = false;
    for (const auto& view : views) {
      Binding* own = BindingFor(view);
      if (!own) continue;
      own->generation = generation_;
      const ui::Rect frame = view->Frame();
      if (own->kind == Kind::Image) {
        gtk_widget_set_size_request(own->widget, frame.Width() > 0 ? int(frame.Width()) : kRowImageSide,
                                    frame.Height() > 0 ? int(frame.Height()) : kRowImageSide);
      } else {
        gtk_widget_set_size_request(own->widget, -1, -1);
      }
      bool shown = true;
      bool title = false;
      if (own->kind == Kind::Label) {
        // The first label with text is the row's title; empty ones take no room.
        shown = !static_cast<ui::Label&>(*view).Text().empty();
        title = shown && !titled;
        titled = titled || title;
      } else if (own->kind == Kind::Image) {
        shown = static_cast<ui::ImageView&>(*view).GetImage().has_value();
      }
      GtkWidget* slot = SlotFor(row, own->kind, title);
      if (gtk_widget_get_parent(own->widget) != slot) {
        Detach(own->widget);
        gtk_box_insert_child_after(GTK_BOX(slot), own->widget, previous[slot]);
      } else if (gtk_widget_get_prev_sibling(own->widget) != previous[slot]) {
        gtk_box_reorder_child_after(GTK_BOX(slot), own->widget, previous[slot]);
      }
      previous[slot] = own->widget;
      own->inRow = true;
      UpdateWidget(*own, *view);
      if (own->kind == Kind::Label) {
        if (title) {
          gtk_widget_add_css_class(own->widget, "heading");
          gtk_widget_remove_css_class(own->widget, "dim-label");
        } else {
          gtk_widget_remove_css_class(own->widget, "heading");
          gtk_widget_add_css_class(own->widget, "dim-label");
        }
        gtk_label_set_wrap(GTK_LABEL(own->widget), FALSE);
        gtk_label_set_ellipsize(GTK_LABEL(own->widget), PANGO_ELLIPSIZE_END);
      }
      gtk_widget_set_visible(own->widget, shown);
    }
    // The row is as high as the table lays the cell out, unless its content needs more.
    gtk_widget_set_size_request(row.row, -1, std::max(0, int(cell->Frame().Height())));
    gtk_label_set_text(GTK_LABEL(row.accessory), AccessorySign(cell->Accessory()));
    const ui::IndexPath path = b.rows[i];
    const bool editable = source && source->CanEditRow(table, path) &&
                          (!table.Delegate() || table.Delegate()->EditingStyleForRow(table, path) == ui::CellEditingStyle::Delete);
    gtk_widget_set_visible(row.remove, editable && (table.Editing() || b.offeredDelete == path));
  }
  b.updating = true;
  const auto selected = table.SelectedRow();
  const auto at = selected ? std::find(b.rows.begin(), b.rows.end(), *selected) : b.rows.end();
  if (at == b.rows.end()) {
    gtk_list_box_unselect_all(list);
  } else {
    gtk_list_box_select_row(list, gtk_list_box_get_row_at_index(list, int(at - b.rows.begin())));
  }
  b.updating = false;
}

void GtkViewMirror::Visit(const std::shared_ptr<ui::View>& view, bool visible, GtkWidget*& previous) {
  visible = visible && !view->Hidden() && view->Alpha() > 0;
  Binding* binding = BindingFor(view);
  if (binding) {
    binding->generation = generation_;
    if (binding->inRow) {
      // A view that left its row for the container.
      Detach(binding->widget);
      binding->inRow = false;
    }
    const ui::Rect frame = view->ConvertRectTo(view->Bounds(), root_.get());
    if (gtk_widget_get_parent(binding->widget) != fixed_) {
      gtk_fixed_put(GTK_FIXED(fixed_), binding->widget, frame.origin.x, frame.origin.y);
    } else {
      gtk_fixed_move(GTK_FIXED(fixed_), binding->widget, frame.origin.x, frame.origin.y);
    }
    gtk_widget_set_size_request(binding->widget, std::max(0, int(frame.size.width)), std::max(0, int(frame.size.height)));
    gtk_widget_set_visible(binding->widget, visible);
    // Later views lie on top, as in the view tree.
    gtk_widget_insert_after(binding->widget, fixed_, previous);
    previous = binding->widget;
    UpdateWidget(*binding, *view);
    if (binding->kind == Kind::Table) SyncRows(*binding, static_cast<ui::TableView&>(*view));
    if (IsLeaf(binding->kind)) return;
  }
  for (const auto& subview : view->Subviews()) Visit(subview, visible, previous);
}

void GtkViewMirror::Sync() {
  ++generation_;
  GtkWidget* previous = nullptr;
  Visit(root_, true, previous);
  const ui::Rect frame = root_->Frame();
  gtk_widget_set_size_request(fixed_, std::max(0, int(frame.size.width)), std::max(0, int(frame.size.height)));
  for (auto it = bindings_.begin(); it != bindings_.end();) {
    if (it->second->generation == generation_) {
      ++it;
      continue;
    }
    it = Forget(it);
  }
}

std::map<const ui::View*, std::unique_ptr<GtkViewMirror::Binding>>::iterator GtkViewMirror::Forget(
    std::map<const ui::View*, std::unique_ptr<Binding>>::iterator it) {
  if (it->second->fromFactory) custom_.erase(it->first);
  Drop(*it->second);
  return bindings_.erase(it);
}

}  // namespace korvi::gtk
