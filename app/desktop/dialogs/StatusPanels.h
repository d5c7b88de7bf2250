// The busy overlay's panel (the host's name, a spinner, what is going on and
// how far it got) as GTK lays it out: the panel's labels and spinner stacked
// in a box in the view's order, so a longer text or a larger font moves the
// next line down instead of drawing over it. The view mirror asks for the
// panel's widget and leaves the panel's own subviews to it.
//
// Main thread only. Panels are held weakly and forgotten once gone.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace korvi::gtk {

class StatusPanels {
 public:
  StatusPanels() = default;
  ~StatusPanels();
  StatusPanels(const StatusPanels&) = delete;
  StatusPanels& operator=(const StatusPanels&) = delete;

  // The widget showing this view when it is a busy overlay's panel, else null.
  GtkWidget* WidgetFor(ui::View& view);
  // Whether the view is part of a busy overlay's panel, which its widget shows.
  static bool IsPartOfPanel(const ui::View& view);
  // Brings texts and spinners in step with the panels' views.
  void Sync();

 private:
  struct Panel {
    std::weak_ptr<ui::View> view;
    GtkWidget* box = nullptr;
    // One widget per label or spinner of the view, in its order.
    std::vector<std::pair<std::weak_ptr<ui::View>, GtkWidget*>> parts;
  };
  static void Fill(Panel& panel, ui::View& view);
  static void Release(Panel& panel);

  std::map<const ui::View*, Panel> panels_;
};

}  // namespace korvi::gtk
