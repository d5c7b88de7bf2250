#include <fmt/format.h>

#include <functional>
#include <gio/gio.h>
#include <memory>
#include <vector>
#include <string>

#include "app/desktop/settings/PreferenceRows.h"
#include "app/desktop/settings/SettingsPageTexts.h"
#include "app/desktop/settings/SettingsSections.h"
#include "app/shell/settings/SettingsTexts.h"
#include "app/shell/settings/StoredCredentialsPresenter.h"

namespace korvi::gtk {

namespace text = settings_text;
namespace page = settings_page;

namespace {

struct StoredCredentialsView {
  StoredCredentialsView(CredentialStorage* storage, SessionManager* sessions) : presenter(storage, sessions) {}
  StoredCredentialsPresenter presenter;
  GtkWidget* notice = nullptr;
  GtkWidget* edit = nullptr;
  GtkWidget* empty = nullptr;
  std::array<GtkWidget*, 2> groups{};   // the gateways' and the web consoles' lists
  std::array<GtkWidget*, 2> headings{};
  std::array<GtkWidget*, 2> clears{};
  bool reading = false;  // a reading of the rows is under way

  void Show() {
    const auto notice_text = presenter.StorageNotice();
    gtk_label_set_text(GTK_LABEL(notice), notice_text.value_or("").c_str());
    gtk_widget_set_visible(notice, notice_text.has_value());
    gtk_button_set_label(GTK_BUTTON(edit), presenter.EditButtonTitle().c_str());
    gtk_widget_set_sensitive(edit, !presenter.Rows().empty());
    gtk_widget_set_visible(empty, presenter.Rows().empty());
    for (GtkWidget* list : groups) {
      while (GtkWidget* row = gtk_widget_get_first_child(list)) gtk_list_box_remove(GTK_LIST_BOX(list), row);
    }
    const auto& rows = presenter.Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      GtkWidget* remove = nullptr;
      if (presenter.Editing()) {
        remove = gtk_button_new_from_icon_name("user-trash-symbolic");
        gtk_widget_add_css_class(remove, "destructive-action");
        const std::string name = fmt::format(fmt::runtime(text::kDeleteCredentialFormat), rows[i].title);
        gtk_widget_set_tooltip_text(remove, name.c_str());
        g_object_set_data(G_OBJECT(remove), "korvi-row", GSIZE_TO_POINTER(i));
        g_signal_connect(remove, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                           auto* v = static_cast<StoredCredentialsView*>(data);
                           v->presenter.Remove(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), "korvi-row")));
                         }),
                         this);
        PreferenceRow(groups[rows[i].webConsole ? 1 : 0], rows[i].title, {}, remove);
        // An icon alone says nothing to a screen reader: the button names its row.
        gtk_accessible_update_property(GTK_ACCESSIBLE(remove), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
      } else {
        PreferenceRow(groups[rows[i].webConsole ? 1 : 0], rows[i].title, {}, nullptr);
      }
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const bool any = presenter.CountGroup(g == 1) > 0;
      gtk_widget_set_visible(groups[g], any);
      gtk_widget_set_visible(headings[g], any);
      gtk_widget_set_visible(clears[g], any);
    }
  }
};

using Rows = std::vector<StoredCredentialsPresenter::Row>;

// The reader goes to GLib's pool thread and the rows come back to the main
// loop through GLib's task, whose locks the race detector cannot see: these
// tell it that the task orders each hand-over.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif
void HandOver([[maybe_unused]] void* what) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(what);
#endif
}
void TakeOver([[maybe_unused]] void* what) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(what);
#endif
}

// Reads the rows on a thread of GLib's pool and shows them on the main loop:
// the storage may wait for the secret service (up to its call limit), and
// the window keeps drawing meanwhile. The task holds the section, and so its
// view, until the rows are shown; a reading under way is not started again.
void ReadInBackground(GtkWidget* section, StoredCredentialsView* view) {
  if (view->reading) return;
  view->reading = true;
  GTask* task = g_task_new(section, nullptr, +[](GObject*, GAsyncResult* result, gpointer data) {
    auto* v = static_cast<StoredCredentialsView*>(data);
    TakeOver(g_task_get_task_data(G_TASK(result)));
    v->reading = false;
    std::unique_ptr<Rows> rows(static_cast<Rows*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
    if (rows) v->presenter.ShowRows(std::move(*rows));
  }, view);
  using Reader = std::function<Rows()>;
  auto* reader = new Reader(view->presenter.RowReader());
  g_task_set_task_data(task, reader, [](gpointer p) { delete static_cast<Reader*>(p); });
  HandOver(reader);
  g_task_run_in_thread(task, +[](GTask* t, gpointer, gpointer data, GCancellable*) {
    TakeOver(data);
    try {
      auto* rows = new Rows((*static_cast<Reader*>(data))());
      HandOver(data);
      g_task_return_pointer(t, rows, [](gpointer p) { delete static_cast<Rows*>(p); });
    } catch (const std::exception& e) {
      // The list stays as it was; the storage's own line says why.
      HandOver(data);
      g_task_return_new_error(t, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", e.what());
    }
  });
  g_object_unref(task);
}

}  // namespace

GtkWidget* StoredCredentialsSection(CredentialStorage* storage, SessionManager* sessions) {
  auto owned = std::make_unique<StoredCredentialsView>(storage, sessions);
  StoredCredentialsView* view = owned.get();
  GtkWidget* content = nullptr;
  GtkWidget* section = ScrolledSection(&content);

  view->notice = ProseLabel("");
  gtk_widget_add_css_class(view->notice, "warning");
  gtk_box_append(GTK_BOX(content), view->notice);

  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, page::kRowSpacing);
  view->empty = ProseLabel(text::kNoCredentials);
  gtk_widget_set_hexpand(view->empty, TRUE);
  gtk_box_append(GTK_BOX(bar), view->empty);
  view->edit = gtk_button_new_with_label(std::string(text::kEditButton).c_str());
  gtk_widget_set_halign(view->edit, GTK_ALIGN_END);
  gtk_widget_set_hexpand(view->edit, TRUE);
  g_signal_connect(view->edit, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     auto* v = static_cast<StoredCredentialsView*>(data);
                     v->presenter.SetEditing(!v->presenter.Editing());
                   }),
                   view);
  gtk_box_append(GTK_BOX(bar), view->edit);
  gtk_box_append(GTK_BOX(content), bar);

  const std::array<std::string_view, 2> headings = {text::kGatewayCredentialsCaption,
                                                    text::kWebConsoleCredentialsCaption};
  const std::array<std::string_view, 2> clears = {text::kClearGatewayButton, text::kClearWebConsoleButton};
  for (std::size_t g = 0; g < 2; ++g) {
    view->headings[g] = GroupHeading(headings[g]);
    view->groups[g] = RowList();
    view->clears[g] = gtk_button_new_with_label(std::string(clears[g]).c_str());
    gtk_widget_set_halign(view->clears[g], GTK_ALIGN_END);
    g_object_set_data(G_OBJECT(view->clears[g]), "korvi-web-console", GINT_TO_POINTER(g == 1));
    g_signal_connect(view->clears[g], "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                       const bool web = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "korvi-web-console"));
                       static_cast<StoredCredentialsView*>(data)->presenter.ClearGroup(web);
                     }),
                     view);
    gtk_box_append(GTK_BOX(content), view->headings[g]);
    gtk_box_append(GTK_BOX(content), view->groups[g]);
    gtk_box_append(GTK_BOX(content), view->clears[g]);
  }

  view->presenter.Changed = [view] { view->Show(); };
  view->Show();
  // The storage may wait for the secret service: it is read when the section
  // is shown, not when the window is built, and again each time, as other
  // programs of the user may have changed it.
  g_signal_connect(section, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     ReadInBackground(widget, static_cast<StoredCredentialsView*>(data));
                   }),
                   view);
  g_object_set_data_full(G_OBJECT(section), "korvi-stored-credentials-view", owned.release(),
                         [](gpointer p) { delete static_cast<StoredCredentialsView*>(p); });
  return section;
}

}  // namespace korvi::gtk
