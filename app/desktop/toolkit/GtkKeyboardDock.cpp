/*
 * Mirrors the keys of the focused text view as GTK buttons. Sync collects the key views, calls
 * Rebuild only when the set of views has changed, and then has Update copy titles, enabled states
 * and selection into the widgets. A click goes the other way: Pressed taps the view and wakes the
 * bridge, and the Sync after that run shows the result. The views are held weakly, so the dock
 * never keeps a keyboard alive.
 */
#include "app/desktop/toolkit/GtkKeyboardDock.h"

#include "platform/ui/TextInput.h"

namespace korvi::gtk {

namespace {

// Every button and segmented control under `view`, in the order a reader meets them.
void CollectKeys(const std::shared_ptr<ui::View>& view, std::vector<std::shared_ptr<ui::View>>& out) {
  // A hidden view takes everything under it out of the dock.
  if (view->Hidden()) return;
  if (std::dynamic_pointer_cast<ui::Button>(view) || std::dynamic_pointer_cast<ui::SegmentedControl>(view)) {
    out.push_back(view);
    return;
  }
  for (const auto& child : view->Subviews()) CollectKeys(child, out);
}

// The flow box's cell around a key would take the keyboard on a click;
// the keys leave it with the host's screen.
void KeepFocusAway(GtkWidget* key) {
  // The flow box makes the cell when the key is appended, so this must come after the append;
  // before it there is no parent and nothing happens.
  if (GtkWidget* cell = gtk_widget_get_parent(key)) gtk_widget_set_focusable(cell, FALSE);
}

}  // namespace

GtkKeyboardDock::GtkKeyboardDock(GtkMainLoopBridge& bridge) : bridge_(bridge) {
  box_ = gtk_flow_box_new();
  g_object_ref_sink(box_);
  gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(box_), GTK_SELECTION_NONE);
  gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(box_), FALSE);
  // GTK's default limit of seven would wrap the row early, even in a wide window.
  gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(box_), 64);
  gtk_widget_add_css_class(box_, "toolbar");
  gtk_widget_set_visible(box_, FALSE);
}

GtkKeyboardDock::~GtkKeyboardDock() {
  // Disconnects the click handlers before the keys they point to are freed, as the box may still
  // be held elsewhere.
  Rebuild({});
  g_object_unref(box_);
}

void GtkKeyboardDock::Rebuild(const std::vector<std::shared_ptr<ui::View>>& views) {
  // The handlers carry raw Key pointers, so they must go before keys_ is cleared.
  for (auto& key : keys_) g_signal_handlers_disconnect_matched(key->widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, key.get());
  keys_.clear();
  while (GtkWidget* child = gtk_widget_get_first_child(box_)) gtk_flow_box_remove(GTK_FLOW_BOX(box_), child);
  shown_.assign(views.begin(), views.end());
  for (const auto& view : views) {
    if (auto segments = std::dynamic_pointer_cast<ui::SegmentedControl>(view)) {
      // A choice of keyboards: linked toggle buttons, one of them on.
      GtkWidget* group = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      gtk_widget_add_css_class(group, "linked");
      GtkWidget* first = nullptr;
      for (int i = 0; i < segments->NumberOfSegments(); ++i) {
        GtkWidget* toggle = gtk_toggle_button_new_with_label(segments->TitleAt(i).c_str());
        gtk_widget_set_focus_on_click(toggle, FALSE);
        // Grouped toggles turn each other off, so at most one choice is on.
        if (first) gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(toggle), GTK_TOGGLE_BUTTON(first));
        else first = toggle;
        gtk_box_append(GTK_BOX(group), toggle);
        keys_.push_back(std::make_unique<Key>(Key{{}, segments, i, toggle, this}));
      }
      gtk_flow_box_append(GTK_FLOW_BOX(box_), group);
      KeepFocusAway(group);
      continue;
    }
    // CollectKeys gathers only segmented controls and buttons, so what is left here is a button.
    auto button = std::static_pointer_cast<ui::Button>(view);
    // A key that stays down (a modifier latch) shows whether it is down.
    GtkWidget* widget = gtk_toggle_button_new_with_label(button->CurrentTitle().c_str());
    // A press leaves the keyboard on the host's screen.
    gtk_widget_set_focus_on_click(widget, FALSE);
    gtk_flow_box_append(GTK_FLOW_BOX(box_), widget);
    KeepFocusAway(widget);
    keys_.push_back(std::make_unique<Key>(Key{button, {}, -1, widget, this}));
  }
  // Each Key is allocated on its own, so its address holds even when keys_ moves its pointers.
  for (auto& key : keys_) {
    g_signal_connect(key->widget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                       auto* key = static_cast<Key*>(data);
                       key->dock->Pressed(*key);
                     }),
                     key.get());
  }
}

void GtkKeyboardDock::Pressed(Key& key) {
  // Changes that Update makes to the widgets must not go back to the views as taps.
  if (updating_) return;
  if (auto button = key.button.lock()) {
    button->Tap();
  } else if (auto segments = key.segments.lock(); segments && key.segment < segments->NumberOfSegments()) {
    segments->SelectByUser(key.segment);
  }
  // Needed even if the view is gone. GTK flips a toggle button on each click by itself; the Sync
  // after the woken run sets it back to what the view says, so a key that does not latch comes up
  // again.
  bridge_.Wake();
}

void GtkKeyboardDock::Update() {
  updating_ = true;
  for (auto& key : keys_) {
    if (auto button = key->button.lock()) {
      const std::string title = button->CurrentTitle();
      // A view can change its title while it stays the same view, which Sync does not treat as a
      // reason to rebuild.
      if (title != gtk_button_get_label(GTK_BUTTON(key->widget)))
        gtk_button_set_label(GTK_BUTTON(key->widget), title.c_str());
      gtk_widget_set_sensitive(key->widget, button->Enabled());
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(key->widget), button->Selected());
    } else if (auto segments = key->segments.lock()) {
      gtk_widget_set_sensitive(key->widget, segments->Enabled() && segments->SegmentEnabled(key->segment));
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(key->widget), segments->SelectedIndex() == key->segment);
    }
  }
  updating_ = false;
}

void GtkKeyboardDock::Sync() {
  // Null when nothing has the keyboard or the responder is no text view; views then stays empty
  // and the dock is cleared and hidden.
  auto* responder = dynamic_cast<ui::TextView*>(ui::View::CurrentFirstResponder());
  std::vector<std::shared_ptr<ui::View>> views;
  if (responder) {
    for (const auto& part : {responder->InputAccessoryView(), responder->InputView()})
      if (part) CollectKeys(part, views);
  }
  bool same = views.size() == shown_.size();
  // A view that has died locks to null, which equals no collected view, so it forces a rebuild.
  for (std::size_t i = 0; same && i < views.size(); ++i) same = shown_[i].lock() == views[i];
  if (!same) Rebuild(views);
  Update();
  // Tests keys_ rather than views, as a segmented control without segments adds no key.
  gtk_widget_set_visible(box_, !keys_.empty());
}

}  // namespace korvi::gtk
