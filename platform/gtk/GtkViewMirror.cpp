#include "platform/gtk/GtkViewMirror.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gtk/GtkNativeView.h"
#include "platform/gtk/TextEdit.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ValueControls.h"

namespace korvi::gtk {

namespace {

enum class Kind { Custom, Button, TextField, SecureTextField, Label, Table, Switch, Spinner, Bar };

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
  return std::nullopt;
}

void SetTextIfDifferent(GtkEditable* editable, const std::string& text) {
  if (text != gtk_editable_get_text(editable)) gtk_editable_set_text(editable, text.c_str());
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
  std::vector<std::string> rowTexts;
  // The widget came from the owner's factory for this view only.
  bool fromFactory = false;
  // A bar's items as shown, and what each showed (title, enabled).
  std::vector<std::shared_ptr<ui::BarButtonItem>> items;
  std::vector<std::string> itemLooks;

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
                     const TextEdit edit = EditBetween(field->Text(), gtk_editable_get_text(editable));
                     field->ReplaceByUser(edit.range, edit.replacement);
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
}

GtkWidget* MakeWidget(Binding* b) {
  switch (b->kind) {
    case Kind::Button: b->widget = gtk_button_new(); ConnectButton(b); break;
    case Kind::TextField: b->widget = gtk_entry_new(); ConnectTextField(b); break;
    case Kind::SecureTextField:
      // The toolkit's password entry shows dots, offers no copy or cut and
      // keeps its text out of the clipboard; the peek icon stays off.
      b->widget = gtk_password_entry_new();
      gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(b->widget), FALSE);
      ConnectTextField(b);
      break;
    case Kind::Label: b->widget = gtk_label_new(nullptr); break;
    case Kind::Switch: b->widget = gtk_switch_new(); ConnectSwitch(b); break;
    case Kind::Spinner: b->widget = gtk_spinner_new(); break;
    case Kind::Table:
      b->inner = gtk_list_box_new();
      gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(b->inner), TRUE);
      b->widget = gtk_scrolled_window_new();
      gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(b->widget), b->inner);
      ConnectTable(b);
      break;
    case Kind::Bar: b->widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6); break;
    case Kind::Custom: break;
  }
  return b->widget;
}

std::vector<std::string> RowTexts(ui::TableView& table, std::vector<ui::IndexPath>& paths) {
  paths = table.IndexPathsForRows();
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  for (const ui::IndexPath& path : paths) {
    ui::TableViewCell* cell = table.CellAt(path);
    std::string text = cell ? cell->TextLabel().Text() : std::string();
    if (cell && !cell->DetailTextLabel().Text().empty()) text += "\n" + cell->DetailTextLabel().Text();
    texts.push_back(std::move(text));
  }
  return texts;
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
    looks.push_back(item ? item->Title() + (item->Enabled() ? "+" : "-") + std::to_string(int(item->SystemItem()))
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
    GtkWidget* button = gtk_button_new_with_label(label.c_str());
    gtk_widget_set_sensitive(button, item->Enabled());
    // The button holds its item weakly: a bar that changes its items drops it.
    auto* weak = new std::weak_ptr<ui::BarButtonItem>(item);
    g_signal_connect_data(button, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                            if (auto item = static_cast<std::weak_ptr<ui::BarButtonItem>*>(data)->lock()) item->Tap();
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

void UpdateWidget(Binding& b, ui::View& view) {
  b.updating = true;
  if (auto* control = dynamic_cast<ui::Control*>(&view)) gtk_widget_set_sensitive(b.widget, control->Enabled());
  switch (b.kind) {
    case Kind::Button: {
      const std::string title = static_cast<ui::Button&>(view).CurrentTitle();
      const char* shown = gtk_button_get_label(GTK_BUTTON(b.widget));
      if (!shown || title != shown) gtk_button_set_label(GTK_BUTTON(b.widget), title.c_str());
      break;
    }
    case Kind::TextField:
    case Kind::SecureTextField: {
      auto& field = static_cast<ui::TextField&>(view);
      SetTextIfDifferent(GTK_EDITABLE(b.widget), field.Text());
      g_object_set(b.widget, "placeholder-text", field.Placeholder().c_str(), nullptr);
      if (field.IsFirstResponder() && !gtk_widget_has_focus(b.widget)) gtk_widget_grab_focus(b.widget);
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
    case Kind::Table: {
      auto& table = static_cast<ui::TableView&>(view);
      std::vector<ui::IndexPath> paths;
      std::vector<std::string> texts = RowTexts(table, paths);
      if (texts != b.rowTexts) {
        while (GtkWidget* child = gtk_widget_get_first_child(b.inner)) gtk_list_box_remove(GTK_LIST_BOX(b.inner), child);
        for (const std::string& text : texts) {
          GtkWidget* label = gtk_label_new(text.c_str());
          gtk_label_set_xalign(GTK_LABEL(label), 0);
          gtk_list_box_append(GTK_LIST_BOX(b.inner), label);
        }
        b.rowTexts = std::move(texts);
      }
      b.rows = std::move(paths);
      const auto selected = table.SelectedRow();
      const auto at = selected ? std::find(b.rows.begin(), b.rows.end(), *selected) : b.rows.end();
      if (at == b.rows.end()) {
        gtk_list_box_unselect_all(GTK_LIST_BOX(b.inner));
      } else {
        gtk_list_box_select_row(GTK_LIST_BOX(b.inner),
                                gtk_list_box_get_row_at_index(GTK_LIST_BOX(b.inner), int(at - b.rows.begin())));
      }
      break;
    }
    case Kind::Bar: UpdateBar(b, view); break;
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
  if (gtk_widget_get_parent(binding.widget) == fixed_) gtk_fixed_remove(GTK_FIXED(fixed_), binding.widget);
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

void GtkViewMirror::Visit(const std::shared_ptr<ui::View>& view, bool visible, GtkWidget*& previous) {
  visible = visible && !view->Hidden() && view->Alpha() > 0;
  Binding* binding = BindingFor(view);
  if (binding) {
    binding->generation = generation_;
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
