// The saved web consoles as a native list: a bar with the list's title and an
// Add button, then a GtkListView over a GListModel with one row per console
// (its name over its address, an edit and a delete button named for the
// console), or a line saying how to add one while there is none. A click on
// a row picks it. Bound to WebConsoleListPresenter; what the user asks for
// goes out through the callbacks.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "app/shell/webconsole/WebConsoleListPresenter.h"

namespace korvi::gtk {

class WebConsoleListView {
 public:
  struct Actions {
    std::function<void()> add;
    std::function<void(int index)> pick;
    std::function<void(int index)> edit;
  };

  WebConsoleListView(WebConsoleListPresenter& presenter, Actions actions);
  ~WebConsoleListView();
  WebConsoleListView(const WebConsoleListView&) = delete;
  WebConsoleListView& operator=(const WebConsoleListView&) = delete;

  // The list's widget (owned by this object; a parent adds a reference).
  GtkWidget* Widget() const { return root_; }

 private:
  struct Signals;
  // Makes the model's rows the presenter's.
  void Refresh();

  WebConsoleListPresenter& presenter_;
  Actions actions_;
  GtkWidget* root_ = nullptr;
  GtkWidget* list_ = nullptr;
  GtkWidget* scroller_ = nullptr;
  GtkWidget* empty_ = nullptr;
  GtkStringList* model_ = nullptr;
  Subscription changed_;
};

}  // namespace korvi::gtk
