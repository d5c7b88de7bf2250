/*
 * Builds a hidden button with a popover, places it in the window's header bar or in a row above
 * the content, and reveals it once there is text to tell. Show works directly on the widgets, so
 * it belongs to the main thread; Teller's function instead leaves its text in a mutex-guarded slot
 * and schedules an idle call, which reads the slot and calls Show. The slot holds one text, so a
 * later one replaces an earlier one not yet shown.
 */
#include "app/desktop/toolkit/GtkWindowNotice.h"

#include <utility>

namespace korvi::gtk {

GtkWindowNotice::GtkWindowNotice(GtkWidget* window) {
  button_ = gtk_button_new_from_icon_name("dialog-information-symbolic");
  gtk_button_set_has_frame(GTK_BUTTON(button_), FALSE);
  gtk_widget_set_valign(button_, GTK_ALIGN_CENTER);
  gtk_widget_set_visible(button_, FALSE);

  label_ = gtk_label_new("");
  gtk_label_set_wrap(GTK_LABEL(label_), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label_), kLineCharacters);
  gtk_label_set_xalign(GTK_LABEL(label_), 0.0f);
  popover_ = gtk_popover_new();
  gtk_popover_set_child(GTK_POPOVER(popover_), label_);
  gtk_widget_set_parent(popover_, button_);
  g_signal_connect_swapped(button_, "clicked", G_CALLBACK(+[](GtkPopover* popover) { gtk_popover_popup(popover); }),
                           popover_);
  // The popover hangs on the button and must be let go before the button is
  // finalized: when the window goes first, with the button.
  g_signal_connect(button_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<GtkWindowNotice*>(data);
                     if (self->popover_) gtk_widget_unparent(std::exchange(self->popover_, nullptr));
                   }),
                   this);

  GtkWidget* header = gtk_window_get_titlebar(GTK_WINDOW(window));
  if (header && GTK_IS_HEADER_BAR(header)) {
    gtk_header_bar_pack_end(GTK_HEADER_BAR(header), button_);
  } else {
    // No header bar: a line above the window's content holds the button.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_halign(button_, GTK_ALIGN_END);
    gtk_box_append(GTK_BOX(column), button_);
    if (GtkWidget* content = gtk_window_get_child(GTK_WINDOW(window))) {
      // Taking the child out drops the window's reference; this one keeps the content alive until
      // the column holds its own.
      g_object_ref(content);
      gtk_window_set_child(GTK_WINDOW(window), nullptr);
      gtk_widget_set_vexpand(content, TRUE);
      gtk_box_append(GTK_BOX(column), content);
      g_object_unref(content);
    }
    gtk_window_set_child(GTK_WINDOW(window), column);
  }

  showPending_ = std::make_shared<GtkIdleCall>([this] {
    std::string text;
    {
      // The text is copied out so that the lock is free again before Show calls into GTK.
      std::lock_guard lock(pending_->mutex);
      text = pending_->text;
    }
    Show(text);
  });
}

GtkWindowNotice::~GtkWindowNotice() {
  showPending_->Cancel();
  // The window still holds the button: the popover goes with the notice.
  if (popover_) {
    // Only the destroy handler has this object as its data, so it alone is removed; left
    // connected, it would later run on a freed notice.
    g_signal_handlers_disconnect_matched(button_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    gtk_widget_unparent(std::exchange(popover_, nullptr));
  }
}

void GtkWindowNotice::Show(const std::string& text) {
  gtk_label_set_text(GTK_LABEL(label_), text.c_str());
  gtk_widget_set_tooltip_text(button_, text.c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(button_), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
  gtk_widget_set_visible(button_, TRUE);
}

std::function<void()> GtkWindowNotice::Teller(std::string text) const {
  // Captures the shared pointers and not the notice, so the function can outlive it.
  return [pending = pending_, show = showPending_, text = std::move(text)] {
    {
      std::lock_guard lock(pending->mutex);
      pending->text = text;
    }
    show->Schedule();
  };
}

}  // namespace korvi::gtk
