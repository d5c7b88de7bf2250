/*
 * Shows the presenter's consoles as a GTK list under a title bar with an add button, or a text in
 * its place when there are none. Changed leads to Refresh, which refills model_; GTK then has
 * Setup build row widgets and Bind fill them. The model only tells GTK how many rows there are and
 * that they changed: Bind takes what it shows from the presenter by position, so both must keep
 * the same order. Add, edit and pick go to the owner's actions, while delete goes to the
 * presenter.
 */
#include "app/desktop/webconsole/WebConsoleListView.h"

#include <fmt/format.h>

#include "app/desktop/webconsole/WebConsolePageTexts.h"
#include "app/shell/webconsole/WebConsoleTexts.h"

namespace korvi::gtk {

namespace page = webconsole_page;
namespace text = webconsole_text;

namespace {

// The row's parts, kept on the row's widget between binds.
constexpr const char* kNameKey = "korvi-name";
constexpr const char* kAddressKey = "korvi-address";
constexpr const char* kEditKey = "korvi-edit";
constexpr const char* kDeleteKey = "korvi-delete";
// A row button's place in the list, set at each bind.
constexpr const char* kIndexKey = "korvi-index";

// The button shows only an icon, so the name serves as both tooltip and accessible label. Setup
// passes an empty name, which Bind replaces through Name.
GtkWidget* IconButton(const char* icon, const std::string& name) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon);
  gtk_widget_add_css_class(button, "flat");
  gtk_widget_set_tooltip_text(button, name.c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
  return button;
}

void Name(GtkWidget* button, const std::string& name) {
  gtk_widget_set_tooltip_text(button, name.c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
}

// Absent data reads as null, which gives 0 - 1 = -1, no row. The first row is stored as 1 and
// gives 0, the third as 3 and gives 2.
int IndexOf(GtkWidget* button) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), kIndexKey)) - 1; }

}  // namespace

// Static functions for GTK's C callbacks; self is the view, given as the data when each handler is
// connected.
struct WebConsoleListView::Signals {
  static void Add(GtkButton*, gpointer self) {
    auto* view = static_cast<WebConsoleListView*>(self);
    if (view->actions_.add) view->actions_.add();
  }
  static void Edit(GtkButton* button, gpointer self) {
    auto* view = static_cast<WebConsoleListView*>(self);
    const int index = IndexOf(GTK_WIDGET(button));
    if (index >= 0 && view->actions_.edit) view->actions_.edit(index);
  }
  static void Delete(GtkButton* button, gpointer self) {
    auto* view = static_cast<WebConsoleListView*>(self);
    const int index = IndexOf(GTK_WIDGET(button));
    // Nothing is taken out of the list here; the row goes when the presenter raises Changed and
    // Refresh runs.
    if (index >= 0) view->presenter_.Delete(index);
  }
  static void Activate(GtkListView*, guint position, gpointer self) {
    auto* view = static_cast<WebConsoleListView*>(self);
    // The model holds one item per console in the presenter's order, so GTK's position is the
    // console's index as it stands.
    if (view->actions_.pick) view->actions_.pick(static_cast<int>(position));
  }
  // Builds the parts of a row that do not depend on a console. GTK reuses a row for other items
  // while scrolling, so names, addresses and indexes are left to Bind.
  static void Setup(GtkSignalListItemFactory*, GtkListItem* item, gpointer self) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, page::kSpacing);
    gtk_widget_set_margin_start(row, page::kMargin);
    gtk_widget_set_margin_end(row, page::kRowPadding);
    gtk_widget_set_margin_top(row, page::kRowPadding);
    gtk_widget_set_margin_bottom(row, page::kRowPadding);
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_hexpand(texts, TRUE);
    GtkWidget* name = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(name), 0.0f);
    gtk_label_set_wrap(GTK_LABEL(name), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(name), PANGO_WRAP_WORD_CHAR);
    gtk_widget_add_css_class(name, "heading");
    GtkWidget* address = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(address), 0.0f);
    gtk_label_set_wrap(GTK_LABEL(address), TRUE);
    // Breaks inside a word where it must: an address may have no space to wrap at, and the list
    // does not scroll sideways.
    gtk_label_set_wrap_mode(GTK_LABEL(address), PANGO_WRAP_WORD_CHAR);
    gtk_widget_add_css_class(address, "dim-label");
    gtk_box_append(GTK_BOX(texts), name);
    gtk_box_append(GTK_BOX(texts), address);
    GtkWidget* edit = IconButton(page::kEditIcon, "");
    GtkWidget* remove = IconButton(page::kDeleteIcon, "");
    for (GtkWidget* button : {edit, remove}) gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    // Connected here and not in Bind, since each new bind of a reused row would add another
    // handler and one click would then run several times.
    g_signal_connect(edit, "clicked", G_CALLBACK(&Signals::Edit), self);
    g_signal_connect(remove, "clicked", G_CALLBACK(&Signals::Delete), self);
    gtk_box_append(GTK_BOX(row), texts);
    gtk_box_append(GTK_BOX(row), edit);
    gtk_box_append(GTK_BOX(row), remove);
    // Stored without a reference of their own: the labels and buttons are descendants of the row,
    // which keeps them alive.
    g_object_set_data(G_OBJECT(row), kNameKey, name);
    g_object_set_data(G_OBJECT(row), kAddressKey, address);
    g_object_set_data(G_OBJECT(row), kEditKey, edit);
    g_object_set_data(G_OBJECT(row), kDeleteKey, remove);
    gtk_list_item_set_child(item, row);
  }
  static void Bind(GtkSignalListItemFactory*, GtkListItem* item, gpointer self) {
    auto* view = static_cast<WebConsoleListView*>(self);
    GtkWidget* row = gtk_list_item_get_child(item);
    const guint position = gtk_list_item_get_position(item);
    const auto& rows = view->presenter_.Rows();
    // The position comes from the model but indexes the presenter's rows, a separate list, so it
    // is checked against that one: with 3 rows, position 3 is left alone.
    if (row == nullptr || position >= rows.size()) return;
    const WebConsoleRow& console = rows[position];
    gtk_label_set_text(GTK_LABEL(g_object_get_data(G_OBJECT(row), kNameKey)), console.name.c_str());
    gtk_label_set_text(GTK_LABEL(g_object_get_data(G_OBJECT(row), kAddressKey)), console.address.c_str());
    auto* edit = GTK_WIDGET(g_object_get_data(G_OBJECT(row), kEditKey));
    auto* remove = GTK_WIDGET(g_object_get_data(G_OBJECT(row), kDeleteKey));
    // The format text is parsed when this runs, not when it is compiled, so a malformed one throws
    // here.
    Name(edit, fmt::format(fmt::runtime(page::kEditNameFormat), console.name));
    Name(remove, fmt::format(fmt::runtime(page::kDeleteNameFormat), console.name));
    // Stored one up, so that a row never bound reads as none.
    g_object_set_data(G_OBJECT(edit), kIndexKey, GINT_TO_POINTER(static_cast<int>(position) + 1));
    // Both buttons get the index anew at each bind, as a reused row would otherwise edit or delete
    // the console it showed before.
    g_object_set_data(G_OBJECT(remove), kIndexKey, GINT_TO_POINTER(static_cast<int>(position) + 1));
  }
};

WebConsoleListView::WebConsoleListView(WebConsoleListPresenter& presenter, Actions actions)
    : presenter_(presenter), actions_(std::move(actions)) {
  // A new widget's reference is floating; sinking it makes this one the view's own, so the box
  // outlives its removal from a parent until the destructor lets go.
  root_ = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));

  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, page::kSpacing);
  gtk_widget_set_margin_start(bar, page::kMargin);
  gtk_widget_set_margin_end(bar, page::kRowPadding);
  gtk_widget_set_margin_top(bar, page::kRowPadding);
  gtk_widget_set_margin_bottom(bar, page::kRowPadding);
  GtkWidget* title = gtk_label_new(text::kListTitle);
  gtk_widget_add_css_class(title, "title-4");
  gtk_label_set_xalign(GTK_LABEL(title), 0.0f);
  gtk_widget_set_hexpand(title, TRUE);
  GtkWidget* add = IconButton(page::kAddIcon, page::kAddName);
  g_signal_connect(add, "clicked", G_CALLBACK(&Signals::Add), this);
  gtk_box_append(GTK_BOX(bar), title);
  gtk_box_append(GTK_BOX(bar), add);
  gtk_box_append(GTK_BOX(root_), bar);
  gtk_box_append(GTK_BOX(root_), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));

  // This reference stays with the view for Refresh and is dropped in the destructor; the selection
  // model is handed one of its own.
  model_ = gtk_string_list_new(nullptr);
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(&Signals::Setup), this);
  g_signal_connect(factory, "bind", G_CALLBACK(&Signals::Bind), this);
  // The view takes the selection model (which takes the model) and the factory.
  list_ = gtk_list_view_new(GTK_SELECTION_MODEL(gtk_no_selection_new(G_LIST_MODEL(g_object_ref(model_)))), factory);
  // One click activates a row, and with no selection model behind it no row stays marked
  // afterwards.
  gtk_list_view_set_single_click_activate(GTK_LIST_VIEW(list_), TRUE);
  gtk_accessible_update_property(GTK_ACCESSIBLE(list_), GTK_ACCESSIBLE_PROPERTY_LABEL, text::kListTitle, -1);
  gtk_widget_add_css_class(list_, "rich-list");
  g_signal_connect(list_, "activate", G_CALLBACK(&Signals::Activate), this);
  scroller_ = gtk_scrolled_window_new();
  GtkWidget* scroller = scroller_;
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list_);
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_box_append(GTK_BOX(root_), scroller);

  // Fills the same space as the scroller; Refresh shows exactly one of the two.
  empty_ = gtk_label_new(page::kEmptyText);
  gtk_label_set_wrap(GTK_LABEL(empty_), TRUE);
  gtk_widget_add_css_class(empty_, "dim-label");
  gtk_widget_set_vexpand(empty_, TRUE);
  gtk_widget_set_valign(empty_, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(empty_, page::kMargin);
  gtk_widget_set_margin_start(empty_, page::kMargin);
  gtk_widget_set_margin_end(empty_, page::kMargin);
  gtk_box_append(GTK_BOX(root_), empty_);

  // Subscribing alone shows nothing until the next change, so the first fill is done by hand.
  changed_ = presenter_.Changed.Subscribe([this](const NoArgs&) { Refresh(); });
  Refresh();
}

// Cuts the ways back into the view before its widgets go: first the presenter's event, then the
// list's handler, then the model, so that no more rows are bound. Only then is the box taken from
// its parent and released.
WebConsoleListView::~WebConsoleListView() {
  changed_.Close();
  g_signal_handlers_disconnect_matched(list_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  // Rows still bound call back no more once the view's widgets are gone.
  gtk_list_view_set_model(GTK_LIST_VIEW(list_), nullptr);
  if (GtkWidget* parent = gtk_widget_get_parent(root_)) {
    // A stack keeps a page for each child, so the child has to be removed through the stack and
    // not merely unparented.
    if (GTK_IS_STACK(parent)) gtk_stack_remove(GTK_STACK(parent), root_);
    else gtk_widget_unparent(root_);
  }
  g_object_unref(root_);
  g_object_unref(model_);
}

void WebConsoleListView::Refresh() {
  const auto& rows = presenter_.Rows();
  // Every row is bound again: names and places may all have moved.
  std::vector<const char*> names;
  // These pointers borrow the presenter's strings. That is enough, since the splice copies them
  // before it returns.
  for (const auto& row : rows) names.push_back(row.name.c_str());
  names.push_back(nullptr);
  // Replaces the whole content in one step: going from 3 consoles to 2 removes 3 items and adds 2.
  // The null pushed last tells GTK where the names end, and also makes an empty list valid.
  gtk_string_list_splice(model_, 0, g_list_model_get_n_items(G_LIST_MODEL(model_)), names.data());
  // With no row, the line that says how to add one takes the list's place.
  gtk_widget_set_visible(empty_, rows.empty());
  gtk_widget_set_visible(scroller_, !rows.empty());
}

}  // namespace korvi::gtk
