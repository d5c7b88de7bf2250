// Real GTK widgets for a view tree of the UI layer: each control the user
// works with gets its toolkit counterpart at the view's place (buttons, text
// fields with a real password entry for secure ones, labels, switches,
// spinners, tables as lists), kept in step with the views after every run of
// the UI loop; what the user does to a widget reaches the control through its
// ...ByUser call, exactly as the headless tests act. Views the toolkit draws
// itself (the remote screen, a web page) are given their widget by the owner.
//
// Main thread only. The views are held weakly: a view that leaves the tree
// loses its widget on the next Sync.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/desktop/toolkit/GtkMainLoopBridge.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace korvi::gtk {

class GtkViewMirror {
 public:
  // Mirrors `root` and its subtree into a fixed-layout container; `bridge`
  // runs the UI loop after each action of the user.
  GtkViewMirror(GtkMainLoopBridge& bridge, std::shared_ptr<ui::View> root);
  ~GtkViewMirror();
  GtkViewMirror(const GtkViewMirror&) = delete;
  GtkViewMirror& operator=(const GtkViewMirror&) = delete;

  // The container to put in a window.
  GtkWidget* Widget() const { return fixed_; }
  // `widget` shows `view` (and the mirror places it); the view's subviews are
  // still mirrored on top of it.
  void SetCustomWidget(const ui::View& view, GtkWidget* widget);
  // Asked once for each view of no kind the mirror knows: a widget that shows
  // it (owned by the factory's side for the view's life), or null.
  using WidgetFactory = std::function<GtkWidget*(ui::View& view)>;
  void SetWidgetFactory(WidgetFactory factory) { factory_ = std::move(factory); }
  // Brings the widgets in step with the views.
  void Sync();
  // The widget made for a view, or null (for tests and the program's checks).
  GtkWidget* WidgetFor(const ui::View& view) const;

  struct Binding;

 private:
  void Visit(const std::shared_ptr<ui::View>& view, bool visible, GtkWidget*& previous);
  // A table's rows, each showing its cell's own views.
  void SyncRows(Binding& table, ui::TableView& view);
  Binding* BindingFor(const std::shared_ptr<ui::View>& view);
  void Drop(Binding& binding);
  // Drops the binding, and a factory's widget with it; the next entry.
  std::map<const ui::View*, std::unique_ptr<Binding>>::iterator Forget(
      std::map<const ui::View*, std::unique_ptr<Binding>>::iterator it);

  GtkMainLoopBridge& bridge_;
  std::shared_ptr<ui::View> root_;
  GtkWidget* fixed_ = nullptr;
  std::map<const ui::View*, std::unique_ptr<Binding>> bindings_;
  std::map<const ui::View*, GtkWidget*> custom_;
  WidgetFactory factory_;
  uint64_t generation_ = 0;
};

}  // namespace korvi::gtk
