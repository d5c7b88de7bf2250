/*
 * Shows a tab's sessions as a list, an empty list's text or a session's own screen, whichever fits
 * at the moment. MakeSessionListPage builds the widgets around one shared PageState, whose Refresh
 * copies the presenter's rows into the list's model and picks the visible child. The list view
 * makes its row widgets with SetUpRow and fills them with BindRow. A click goes the other way: it
 * hands the session's key to the presenter and wakes the loop bridge, while the list itself
 * changes only in Refresh.
 */
#include "app/desktop/shell/SessionListPage.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "app/shell/lists/SessionRowTexts.h"
#include "app/shell/lists/SessionRows.h"
#include "app/desktop/session/SessionScreenHost.h"
#include "platform/ui/NavigationController.h"

namespace korvi::gtk {

namespace {

namespace text = app_root_text;

// The inner stack's children: the rows, the empty list's text, the session's screen.
constexpr const char* kListChild = "list";
constexpr const char* kEmptyChild = "empty";
constexpr const char* kScreenChild = "screen";
// Where a row keeps its session's key.
constexpr const char* kKeyData = "korvi-session-key";

// Owned through a shared_ptr tied to the page's widget; the signal handlers get it as a plain
// pointer. The widget pointers are borrowed from the widget tree, while keys is a reference of the
// page's own, dropped with the page.
struct PageState {
  PageState(SessionListKind kind, SessionManager* sessions, ui::ViewController& screen, ui::NavigationController* stack,
            GtkDesktopWindow& window)
      : presenter(kind, sessions, screen), tabStack(stack), window(window) {}

  SessionRowsPresenter presenter;
  // The tab's stack in the UI layer: a session's screen above its list is shown instead of the list.
  ui::NavigationController* tabStack;
  GtkDesktopWindow& window;
  // Row i here belongs to position i in keys; only Refresh changes their contents, and it changes
  // both together.
  std::vector<SessionRow> rows;
  GtkStringList* keys = nullptr;  // the list view's model: one key per row
  GtkWidget* inner = nullptr;
  GtkWidget* list = nullptr;

  void Refresh();
};

void PageState::Refresh() {
  std::vector<SessionRow> now = presenter.Rows();
  // An unchanged list is left alone, as a splice would make the view bind its rows anew after each
  // run of the loop. The new rows are stored before the splice, since the view may bind during it
  // and BindRow reads them from here.
  if (now != rows) {
    rows = std::move(now);
    std::vector<const char*> items;
    items.reserve(rows.size() + 1);
    for (const SessionRow& row : rows) items.push_back(row.key.c_str());
    // The null ends the array for the splice, which copies the strings. With no rows it is the
    // sole entry, so three old rows and none new leave an empty model.
    items.push_back(nullptr);
    // Every row again: a row's texts can change under the same key.
    gtk_string_list_splice(keys, 0, g_list_model_get_n_items(G_LIST_MODEL(keys)), items.data());
  }
  // A session's screen wins over both states of the list, so it shows even when the list is empty.
  const char* child = ShowsSessionScreen(tabStack) ? kScreenChild : rows.empty() ? kEmptyChild : kListChild;
  const char* was = gtk_stack_get_visible_child_name(GTK_STACK(inner));
  if (!was || std::string(was) != child) gtk_stack_set_visible_child_name(GTK_STACK(inner), child);
}

// Null for a position past the end, which includes GTK_INVALID_LIST_POSITION, the value of an item
// that is not bound.
const SessionRow* RowAt(const PageState& state, guint position) {
  return position < state.rows.size() ? &state.rows[position] : nullptr;
}

// Makes a row without its texts: a box with the two labels (title over details), the remove button
// if the list allows it, and the arrow. BindRow finds these by their order, so the two functions
// must change together.
void SetUpRow(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
  auto* state = static_cast<PageState*>(data);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_margin_start(box, 12);
  gtk_widget_set_margin_end(box, 12);
  gtk_widget_set_margin_top(box, 6);
  gtk_widget_set_margin_bottom(box, 6);
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_hexpand(texts, TRUE);
  GtkWidget* title = gtk_label_new(nullptr);
  gtk_widget_add_css_class(title, "heading");
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  gtk_label_set_wrap(GTK_LABEL(title), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(title), PANGO_WRAP_WORD_CHAR);
  GtkWidget* details = gtk_label_new(nullptr);
  gtk_widget_add_css_class(details, "dim-label");
  gtk_label_set_xalign(GTK_LABEL(details), 0);
  gtk_label_set_wrap(GTK_LABEL(details), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(details), PANGO_WRAP_WORD_CHAR);
  gtk_box_append(GTK_BOX(texts), title);
  gtk_box_append(GTK_BOX(texts), details);
  gtk_box_append(GTK_BOX(box), texts);
  if (state->presenter.CanRemove()) {
    GtkWidget* remove = gtk_button_new_from_icon_name(kRemoveRowIcon);
    gtk_widget_add_css_class(remove, "flat");
    gtk_widget_set_valign(remove, GTK_ALIGN_CENTER);
    g_signal_connect(remove, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                       // The row's widgets are reused for other sessions, so the key is read from
                       // the button at the click rather than fixed at setup.
                       const auto* key = static_cast<const char*>(g_object_get_data(G_OBJECT(button), kKeyData));
                       auto* state = static_cast<PageState*>(data);
                       if (!key) return;
                       state->presenter.Remove(key);
                       state->window.Bridge().Wake();
                     }),
                     state);
    gtk_box_append(GTK_BOX(box), remove);
  }
  GtkWidget* open = gtk_image_new_from_icon_name(kOpenRowIcon);
  // The arrow is decoration, so screen readers skip it.
  gtk_accessible_update_state(GTK_ACCESSIBLE(open), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  gtk_box_append(GTK_BOX(box), open);
  gtk_list_item_set_child(item, box);
}

void BindRow(GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
  const auto* state = static_cast<const PageState*>(data);
  const SessionRow* row = RowAt(*state, gtk_list_item_get_position(item));
  GtkWidget* box = gtk_list_item_get_child(item);
  if (!row || !box) return;
  GtkWidget* texts = gtk_widget_get_first_child(box);
  GtkWidget* title = gtk_widget_get_first_child(texts);
  gtk_label_set_text(GTK_LABEL(title), row->title.c_str());
  gtk_label_set_text(GTK_LABEL(gtk_widget_get_next_sibling(title)), row->details.c_str());
  if (state->presenter.CanRemove()) {
    // Right only while CanRemove answers as it did in SetUpRow; without a button the next sibling
    // is the arrow.
    GtkWidget* remove = gtk_widget_get_next_sibling(texts);
    // The button owns this copy; the next bind replaces and frees it.
    g_object_set_data_full(G_OBJECT(remove), kKeyData, g_strdup(row->key.c_str()), g_free);
    const std::string name = fmt::format(fmt::runtime(session_row_text::kRemoveFormat), row->title);
    gtk_accessible_update_property(GTK_ACCESSIBLE(remove), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
    gtk_widget_set_tooltip_text(remove, name.c_str());
  }
}

// Other tabs count as hosts here, but MakeSessionListPage returns before this call for a tab
// without a list screen.
SessionListKind KindOf(text::AppTab tab) {
  switch (tab) {
    case text::kSessionsTab: return SessionListKind::Running;
    case text::kRecordingsTab: return SessionListKind::RecentRecordings;
    default: return SessionListKind::RecentHosts;
  }
}

ui::ViewController* ListScreenOf(const AppRoot& root, text::AppTab tab) {
  switch (tab) {
    case text::kHostsTab: return root.recent_hosts.get();
    case text::kSessionsTab: return root.running.get();
    case text::kRecordingsTab: return root.recordings.get();
    default: return nullptr;
  }
}

}  // namespace

GtkWidget* MakeSessionListPage(const TabPageContext& context, text::AppTab tab) {
  ui::ViewController* screen = ListScreenOf(context.root, tab);
  // Without a list screen or the root's tabs the page is an empty label, so the caller still gets
  // a widget to add.
  if (!screen || !context.root.tabs) return gtk_label_new(nullptr);
  const auto& tabs = context.root.tabs->ViewControllers();
  // Null when the tab's index is past the controllers or its controller is not a navigation stack.
  auto* stack = std::size_t(tab) < tabs.size() ? dynamic_cast<ui::NavigationController*>(tabs[std::size_t(tab)].get())
                                               : nullptr;
  auto state = std::make_shared<PageState>(KindOf(tab), context.sessions, *screen, stack, context.window);

  // This first reference stays with the page; the selection model takes over the extra one made
  // below.
  state->keys = gtk_string_list_new(nullptr);
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(SetUpRow), state.get());
  g_signal_connect(factory, "bind", G_CALLBACK(BindRow), state.get());
  // The view owns the model (through the selection) and the factory.
  state->list = gtk_list_view_new(
      GTK_SELECTION_MODEL(gtk_no_selection_new(G_LIST_MODEL(g_object_ref(state->keys)))), factory);
  gtk_list_view_set_single_click_activate(GTK_LIST_VIEW(state->list), TRUE);
  gtk_widget_add_css_class(state->list, "rich-list");
  const std::string listName(text::kTabTitles[std::size_t(tab)]);
  gtk_accessible_update_property(GTK_ACCESSIBLE(state->list), GTK_ACCESSIBLE_PROPERTY_LABEL, listName.c_str(), -1);
  g_signal_connect(state->list, "activate", G_CALLBACK(+[](GtkListView*, guint position, gpointer data) {
                     auto* state = static_cast<PageState*>(data);
                     const SessionRow* row = RowAt(*state, position);
                     if (!row) return;
                     // A copy, since row points into state->rows, which a Refresh replaces.
                     const std::string key = row->key;
                     state->presenter.Open(key);
                     state->window.Bridge().Wake();
                   }),
                   state.get());
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), state->list);

  GtkWidget* empty = gtk_label_new(state->presenter.EmptyText().c_str());
  gtk_label_set_wrap(GTK_LABEL(empty), TRUE);
  gtk_label_set_justify(GTK_LABEL(empty), GTK_JUSTIFY_CENTER);
  gtk_widget_add_css_class(empty, "dim-label");
  gtk_widget_set_margin_start(empty, 24);
  gtk_widget_set_margin_end(empty, 24);

  state->inner = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(state->inner), GTK_STACK_TRANSITION_TYPE_NONE);
  gtk_stack_add_named(GTK_STACK(state->inner), scroller, kListChild);
  gtk_stack_add_named(GTK_STACK(state->inner), empty, kEmptyChild);
  gtk_stack_add_named(GTK_STACK(state->inner), MakeSessionScreenHost(SessionParts(context), stack), kScreenChild);
  // Fills the list and picks the child now, so the page does not wait for the loop's next run.
  state->Refresh();

  // The page's objects live as long as its widget; the loop's handler looks
  // at them only while they do.
  context.window.Bridge().AddAfterRunHandler([weak = std::weak_ptr<PageState>(state)] {
    if (auto alive = weak.lock()) alive->Refresh();
  });
  g_object_set_data_full(G_OBJECT(state->inner), "korvi-session-list-page", new std::shared_ptr<PageState>(state),
                         +[](gpointer data) {
                           auto* held = static_cast<std::shared_ptr<PageState>*>(data);
                           // Done before the delete, which may free the state that keys is read
                           // from.
                           g_object_unref((*held)->keys);
                           delete held;
                         });
  return state->inner;
}

}  // namespace korvi::gtk
