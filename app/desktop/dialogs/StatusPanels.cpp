/*
 * Keeps a GTK box for a busy view, with one label or spinner for each matching direct subview.
 * WidgetFor builds the box on the first request and caches it under the view's address. Sync then
 * copies text, visibility and spinning from the views to the widgets, so it has to run again after
 * the views change. It also drops panels whose view is gone.
 */
#include "app/desktop/dialogs/StatusPanels.h"

#include "CommonControls/busy/BusyView.h"
#include "app/desktop/dialogs/DialogChoices.h"
#include "platform/ui/Label.h"

namespace korvi::gtk {

namespace {

namespace choice = dialog_choice;

bool IsPanel(const ui::View& view) { return dynamic_cast<const BusyView*>(&view) != nullptr; }

}  // namespace

StatusPanels::~StatusPanels() {
  for (auto& [view, panel] : panels_) Release(panel);
}

bool StatusPanels::IsPartOfPanel(const ui::View& view) {
  for (const ui::View* above = view.Superview(); above; above = above->Superview())
    if (IsPanel(*above)) return true;
  return false;
}

GtkWidget* StatusPanels::WidgetFor(ui::View& view) {
  if (!IsPanel(view)) return nullptr;
  const auto found = panels_.find(&view);
  if (found != panels_.end()) {
    // The key is a bare address, which a new view can reuse once the old one is destroyed; the
    // weak pointer tells whether the entry still belongs to this view.
    if (found->second.view.lock().get() == &view) return found->second.box;
    Release(found->second);
    panels_.erase(found);
  }
  Panel& panel = panels_[&view];
  panel.view = view.shared_from_this();
  panel.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, choice::kButtonSpacing);
  // Takes over the floating reference, so the box survives being removed from a parent widget
  // until Release gives the reference back.
  g_object_ref_sink(panel.box);
  gtk_widget_set_margin_top(panel.box, choice::kRowSpacing);
  gtk_widget_set_margin_bottom(panel.box, choice::kRowSpacing);
  Fill(panel, view);
  // Fill leaves the labels empty, so their texts come from here. Sync may erase expired entries,
  // but this view is alive and erasing from a map keeps references to other elements valid.
  Sync();
  return panel.box;
}

void StatusPanels::Fill(Panel& panel, ui::View& view) {
  for (const auto& sub : view.Subviews()) {
    GtkWidget* part = nullptr;
    if (auto* label = dynamic_cast<ui::Label*>(sub.get())) {
      part = gtk_label_new(nullptr);
      gtk_label_set_wrap(GTK_LABEL(part), TRUE);
      gtk_label_set_max_width_chars(GTK_LABEL(part), choice::kTextWidthChars);
      gtk_label_set_justify(GTK_LABEL(part), GTK_JUSTIFY_CENTER);
      if (label->GetFont().bold) gtk_widget_add_css_class(part, "heading");
    } else if (dynamic_cast<ui::ActivityIndicator*>(sub.get())) {
      part = gtk_spinner_new();
    }
    if (!part) continue;
    gtk_box_append(GTK_BOX(panel.box), part);
    panel.parts.emplace_back(sub, part);
  }
}

void StatusPanels::Release(Panel& panel) {
  if (!panel.box) return;
  g_object_unref(panel.box);
  panel.box = nullptr;
  // The box holds these widgets, so the bare pointers must not outlast it.
  panel.parts.clear();
}

void StatusPanels::Sync() {
  for (auto it = panels_.begin(); it != panels_.end();) {
    if (it->second.view.expired()) {
      Release(it->second);
      it = panels_.erase(it);
      continue;
    }
    for (auto& [weak, widget] : it->second.parts) {
      const auto view = weak.lock();
      if (!view) {
        gtk_widget_set_visible(widget, FALSE);
        continue;
      }
      if (auto* label = dynamic_cast<ui::Label*>(view.get())) {
        const std::string& text = label->Text();
        if (text != gtk_label_get_text(GTK_LABEL(widget))) gtk_label_set_text(GTK_LABEL(widget), text.c_str());
        // An empty line takes no room.
        gtk_widget_set_visible(widget, !text.empty() && !view->Hidden());
      } else if (auto* spinner = dynamic_cast<ui::ActivityIndicator*>(view.get())) {
        gtk_spinner_set_spinning(GTK_SPINNER(widget), spinner->IsAnimating());
        gtk_widget_set_visible(widget, !view->Hidden());
      }
    }
    ++it;
  }
}

}  // namespace korvi::gtk
