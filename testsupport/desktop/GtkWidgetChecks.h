// What the desktop's widget tests look at: one private X display for the test
// program, big enough for the largest window they ask for, and the widget
// tree below a window (its widgets, the texts of its labels, and the labels
// whose text does not get the room it takes).
#pragma once

#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/XvfbDisplay.h"

namespace korvi::gtk {

// GTK's default text resolution, in its 1/1024 units.
constexpr int kNormalDpi = 96 * 1024;

// GTK opens its display once per process, so every widget test of the
// program shares this one.
inline void OpenWidgetTestDisplay() {
  static std::unique_ptr<XvfbDisplay> display = [] {
    auto d = std::make_unique<XvfbDisplay>(1700, 1100);
    setenv("DISPLAY", d->Name().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GSK_RENDERER", "cairo", 1);
    setenv("GDK_DEBUG", "gl-disable", 1);
    setenv("GTK_A11Y", "none", 1);
    if (!gtk_init_check()) throw std::runtime_error("GTK did not open the test display");
    return d;
  }();
}

inline void WalkWidgets(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
  visit(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    WalkWidgets(child, visit);
}

// The widgets below root (root too) that match, in tree order.
inline std::vector<GtkWidget*> FindWidgets(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
  std::vector<GtkWidget*> found;
  WalkWidgets(root, [&](GtkWidget* w) {
    if (match(w)) found.push_back(w);
  });
  return found;
}

inline std::string LabelText(GtkWidget* w) { return GTK_IS_LABEL(w) ? gtk_label_get_text(GTK_LABEL(w)) : ""; }

// The texts of the shown labels.
inline std::vector<std::string> ShownTexts(GtkWidget* root) {
  std::vector<std::string> texts;
  for (GtkWidget* w : FindWidgets(root, [](GtkWidget* w) { return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w); }))
    texts.push_back(LabelText(w));
  return texts;
}

// The shown labels whose text does not get the room it takes: the text as
// GTK laid it out for the label's allocation (wrapped where the label wraps)
// must fit inside the label, and nothing may be ellipsized. Empty labels are
// looked at too: even a blank line needs its height.
inline std::vector<std::string> CutLabels(GtkWidget* root) {
  std::vector<std::string> cut;
  WalkWidgets(root, [&](GtkWidget* w) {
    if (!GTK_IS_LABEL(w) || !gtk_widget_get_mapped(w)) return;
    const int width = gtk_widget_get_width(w);
    const int height = gtk_widget_get_height(w);
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(w));
    PangoRectangle text{};
    pango_layout_get_pixel_extents(layout, nullptr, &text);
    const bool ellipsized = pango_layout_is_ellipsized(layout);
    if (text.width > width || text.height > height || ellipsized) {
      std::ostringstream line;
      line << '"' << LabelText(w) << "\" has " << width << "x" << height << ", its text takes " << text.width << "x"
           << text.height << (ellipsized ? ", cut short with an ellipsis" : "");
      cut.push_back(line.str());
    }
  });
  return cut;
}

}  // namespace korvi::gtk
