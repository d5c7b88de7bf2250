// A view of the UI layer that the toolkit draws itself through a widget of
// its own (a web page): the native page that shows the view places that widget.
#pragma once

#include <gtk/gtk.h>

namespace korvi::gtk {

class IGtkNativeView {
 public:
  virtual ~IGtkNativeView() = default;
  // The widget, owned by the view for the view's life. Main thread.
  virtual GtkWidget* NativeWidget() const = 0;
};

}  // namespace korvi::gtk
