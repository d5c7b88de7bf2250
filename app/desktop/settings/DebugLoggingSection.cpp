/*
 * Builds the settings section for debug logging: the log files' size with delete and save buttons,
 * then the level, the preset and a switch per module. A view struct ties the widgets to a
 * DebugLoggingPresenter. Presenter state flows to the widgets through Show(), and the user's
 * changes flow back through signal handlers that stay quiet while Show() is running. The handlers
 * hold the view as a raw pointer, so its lifetime is tied to the section widget, which takes
 * ownership at the end of the build. A save outlives its click: the archive is packed first and
 * copied once the file chooser answers.
 */
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/desktop/settings/PreferenceRows.h"
#include "app/desktop/settings/SettingsPageTexts.h"
#include "app/desktop/settings/SettingsSections.h"
#include "app/shell/debuglog/DebugLogTexts.h"
#include "app/shell/settings/DebugLoggingPresenter.h"
#include "foundation/text/EscapedText.h"

namespace korvi::gtk {

namespace text = debug_log_text;
namespace page = settings_page;

namespace {

// Lives on the heap at a fixed address, since signal handlers and the presenter's callback keep
// raw pointers to it. The widget pointers are borrowed: the section owns the view, so a reference
// back to the section would keep both alive for good.
struct DebugLoggingView {
  DebugLoggingPresenter presenter;
  GtkWidget* section = nullptr;
  GtkWidget* size = nullptr;
  GtkWidget* confirm = nullptr;  // the revealer asking before the files go
  GtkWidget* status = nullptr;
  GtkWidget* level = nullptr;
  GtkWidget* preset = nullptr;
  // A module's bit in the log mask with its switch, in row order; the switches' handler looks a
  // module up by its index here.
  std::vector<std::pair<uint64_t, GtkWidget*>> modules;
  // The archive packed by the latest save, kept because the chooser's response arrives after
  // SaveArchive has returned.
  std::optional<std::filesystem::path> archive;
  // True while Show() writes to the widgets, so that their change signals aren't taken for the
  // user's choices.
  bool showing = false;

  // Setting a drop-down or switch emits its signal at once, inside the call, so raising the flag
  // around the writes is enough to keep the handlers from sending the values back to the
  // presenter.
  void Show() {
    showing = true;
    gtk_label_set_text(GTK_LABEL(size), presenter.LogFilesSizeText().c_str());
    const int lvl = presenter.Level();
    // A negative level has no row, so the drop-down shows no selection; level 2 selects the third
    // row.
    gtk_drop_down_set_selected(GTK_DROP_DOWN(level), lvl < 0 ? GTK_INVALID_LIST_POSITION : guint(lvl));
    gtk_drop_down_set_selected(GTK_DROP_DOWN(preset), guint(presenter.Preset()));
    for (auto& [bit, widget] : modules) gtk_switch_set_active(GTK_SWITCH(widget), presenter.ModuleOn(bit));
    showing = false;
  }

  // An empty line hides the label, so it takes no room; callers pass "" to clear the previous
  // result before a new action.
  void Tell(const std::string& line) {
    gtk_label_set_text(GTK_LABEL(status), line.c_str());
    gtk_widget_set_visible(status, !line.empty());
  }
};

GtkWidget* DropDown(const std::vector<std::string_view>& titles) {
  // A string_view need not end in a null, which GTK's C strings must. The copies are complete
  // before their pointers are taken, so no reallocation can leave those pointers dangling.
  std::vector<std::string> kept(titles.begin(), titles.end());
  std::vector<const char*> strings;
  for (const auto& t : kept) strings.push_back(t.c_str());
  strings.push_back(nullptr);
  return gtk_drop_down_new_from_strings(strings.data());
}

GtkWidget* Button(MnemonicLetters& letters, std::string_view label, GCallback clicked, gpointer data) {
  GtkWidget* button = MnemonicButton(letters, label);
  g_signal_connect(button, "clicked", clicked, data);
  return button;
}

// Packs before asking where to save, because the chooser suggests the packed file's name. With no
// log files, or when packing fails, it says so and opens no chooser.
void SaveArchive(DebugLoggingView* view, GtkWidget* anchor) {
  view->Tell("");
  if (!view->presenter.HasLogFiles()) return view->Tell(std::string(text::kNoFilesMessage));
  view->archive = view->presenter.PackLogFiles();
  if (!view->archive) return view->Tell(std::string(text::kPackFailedMessage));
  GtkWindow* parent = GTK_WINDOW(gtk_widget_get_root(anchor));
  // The chooser's answer comes later: it holds the section, and so the view,
  // until then.
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(std::string(page::kSaveArchiveTitle).c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                  std::string(page::kSaveButton).c_str(), std::string(page::kCancelButton).c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  g_object_set_data_full(G_OBJECT(chooser), "korvi-section", g_object_ref(view->section), g_object_unref);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), view->archive->filename().c_str());
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                     auto* v = static_cast<DebugLoggingView*>(data);
                     // Any answer but accept leaves file and path null, so nothing is copied and
                     // the status line stays empty.
                     GFile* file = response == GTK_RESPONSE_ACCEPT
                                       ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))
                                       : nullptr;
                     char* path = file ? g_file_get_path(file) : nullptr;
                     if (path && v->archive) {
                       std::error_code error;
                       // The error_code overload reports a failure as a value, so a failed copy
                       // throws no exception through GTK's C code. Without overwrite_existing,
                       // choosing an existing file would be an error.
                       std::filesystem::copy_file(*v->archive, path,
                                                  std::filesystem::copy_options::overwrite_existing, error);
                       const std::string shown = EscapeControlCharacters(path);
                       v->Tell(error ? fmt::format(fmt::runtime(page::kArchiveNotSavedFormat), error.message())
                                     : fmt::format(fmt::runtime(page::kArchiveSavedFormat), shown));
                     }
                     g_free(path);
                     if (file) g_object_unref(file);
                     // Must come last: letting go of the chooser also drops its hold on the
                     // section, which may delete the view that v points to.
                     g_object_unref(dialog);
                   }),
                   view);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

GtkWidget* DebugLoggingSection() {
  auto owned = std::make_unique<DebugLoggingView>();
  DebugLoggingView* view = owned.get();
  GtkWidget* content = nullptr;
  GtkWidget* section = ScrolledSection(&content);
  view->section = section;

  // The section's buttons and its controls' captions, each with a letter.
  MnemonicLetters letters;
  // The log files: their size, delete (asked first, in place) and save.
  GtkWidget* files = RowList();
  view->size = gtk_label_new("");
  PreferenceRow(files, text::kLogFilesCaption, {}, view->size);
  // The buttons go under each other where the window is too narrow for both.
  GtkWidget* actions = gtk_flow_box_new();
  // A flow box makes its children selectable by default; here they are just places for buttons.
  gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(actions), GTK_SELECTION_NONE);
  gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(actions), 2);
  gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(actions), TRUE);
  gtk_flow_box_set_column_spacing(GTK_FLOW_BOX(actions), page::kRowSpacing);
  gtk_flow_box_set_row_spacing(GTK_FLOW_BOX(actions), page::kRowSpacing / 2);
  gtk_widget_set_halign(actions, GTK_ALIGN_END);
  // Deletes nothing itself: it clears the old message and unfolds the question, whose confirm
  // button does the deleting.
  GtkWidget* remove = Button(letters, debug_logging::kDeleteLogFilesButton, G_CALLBACK(+[](GtkButton*, gpointer data) {
                               auto* v = static_cast<DebugLoggingView*>(data);
                               v->Tell("");
                               gtk_revealer_set_reveal_child(GTK_REVEALER(v->confirm), TRUE);
                             }),
                             view);
  GtkWidget* save = Button(letters, debug_logging::kSaveLogArchiveButton, G_CALLBACK(+[](GtkButton* button, gpointer data) {
                             SaveArchive(static_cast<DebugLoggingView*>(data), GTK_WIDGET(button));
                           }),
                           view);
  gtk_flow_box_append(GTK_FLOW_BOX(actions), remove);
  gtk_flow_box_append(GTK_FLOW_BOX(actions), save);
  PreferenceRow(files, text::kInfoText, {}, actions);

  GtkWidget* ask = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, page::kRowSpacing);
  gtk_box_append(GTK_BOX(ask), ProseLabel(text::kDeleteMessage));
  // The question takes the spare width, which pushes the two answer buttons to the row's end.
  gtk_widget_set_hexpand(gtk_widget_get_first_child(ask), TRUE);
  GtkWidget* yes = Button(letters, text::kDeleteConfirm, G_CALLBACK(+[](GtkButton*, gpointer data) {
                            auto* v = static_cast<DebugLoggingView*>(data);
                            gtk_revealer_set_reveal_child(GTK_REVEALER(v->confirm), FALSE);
                            v->presenter.DeleteLogFiles();
                          }),
                          view);
  gtk_widget_add_css_class(yes, "destructive-action");
  GtkWidget* no = Button(letters, text::kDeleteCancel, G_CALLBACK(+[](GtkButton*, gpointer data) {
                           gtk_revealer_set_reveal_child(GTK_REVEALER(static_cast<DebugLoggingView*>(data)->confirm),
                                                         FALSE);
                         }),
                         view);
  gtk_box_append(GTK_BOX(ask), no);
  gtk_box_append(GTK_BOX(ask), yes);
  gtk_widget_set_margin_start(ask, page::kRowMargin);
  gtk_widget_set_margin_end(ask, page::kRowMargin);
  view->confirm = gtk_revealer_new();
  gtk_revealer_set_child(GTK_REVEALER(view->confirm), ask);
  view->status = ProseLabel("");
  gtk_widget_set_visible(view->status, FALSE);
  gtk_box_append(GTK_BOX(content), files);
  gtk_box_append(GTK_BOX(content), view->confirm);
  gtk_box_append(GTK_BOX(content), view->status);

  // What is logged: the level and the modules.
  GtkWidget* filter = RowList();
  view->level = DropDown(DebugLoggingPresenter::LevelTitles());
  PreferenceRow(filter, text::kLevelCaption, {}, view->level, &letters);
  view->preset = DropDown(DebugLoggingPresenter::PresetTitles());
  PreferenceRow(filter, debug_logging::kPresetCaption, {}, view->preset, &letters);
  gtk_box_append(GTK_BOX(content), filter);

  gtk_box_append(GTK_BOX(content), GroupHeading(debug_logging::kModulesHeading));
  GtkWidget* modules = RowList();
  for (const auto& module : view->presenter.Modules()) {
    GtkWidget* on = gtk_switch_new();
    PreferenceRow(modules, module.name, {}, on, &letters);
    view->modules.emplace_back(module.bit, on);
  }
  gtk_box_append(GTK_BOX(content), modules);

  // The first fill comes before the handlers are connected, so the starting values can't reach the
  // presenter as changes.
  view->Show();
  // Capturing the raw pointer is sound because the presenter, and this callback with it, is a
  // member of the view.
  view->presenter.Changed = [view] { view->Show(); };
  g_signal_connect(view->level, "notify::selected", G_CALLBACK(+[](GObject* drop, GParamSpec*, gpointer data) {
                     auto* v = static_cast<DebugLoggingView*>(data);
                     const guint chosen = gtk_drop_down_get_selected(GTK_DROP_DOWN(drop));
                     // An empty selection is skipped, since it is no level that could be set.
                     if (!v->showing && chosen != GTK_INVALID_LIST_POSITION) v->presenter.SetLevel(int(chosen));
                   }),
                   view);
  g_signal_connect(view->preset, "notify::selected", G_CALLBACK(+[](GObject* drop, GParamSpec*, gpointer data) {
                     auto* v = static_cast<DebugLoggingView*>(data);
                     // Also stops recursion: the Show() below may change the selection and enter
                     // this handler again.
                     if (v->showing) return;
                     v->presenter.ApplyPreset(int(gtk_drop_down_get_selected(GTK_DROP_DOWN(drop))));
                     // "Custom" applies nothing: the choice goes back to what the mask is.
                     v->Show();
                   }),
                   view);
  for (std::size_t i = 0; i < view->modules.size(); ++i) {
    GtkWidget* widget = view->modules[i].second;
    // The signal's data slot already carries the view, so the row index travels on the switch
    // itself: the third switch stores 2 and its handler reads modules[2].first.
    g_object_set_data(G_OBJECT(widget), "korvi-module-row", GSIZE_TO_POINTER(i));
    g_signal_connect(widget, "state-set", G_CALLBACK(+[](GtkSwitch* s, gboolean on, gpointer data) -> gboolean {
                       auto* v = static_cast<DebugLoggingView*>(data);
                       const std::size_t row = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(s), "korvi-module-row"));
                       if (!v->showing && row < v->modules.size()) v->presenter.SetModuleOn(v->modules[row].first, on);
                       // FALSE lets GTK's default handler run, which brings the switch's state in
                       // line with its new position.
                       return FALSE;
                     }),
                     view);
  }
  // The files' size changes while the program runs: read again when shown.
  g_signal_connect(section, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<DebugLoggingView*>(data)->Show();
                   }),
                   view);
  // From here the section owns the view and deletes it when the section itself is finalized; until
  // this call the unique_ptr held it.
  g_object_set_data_full(G_OBJECT(section), "korvi-debug-logging-view", owned.release(),
                         [](gpointer p) { delete static_cast<DebugLoggingView*>(p); });
  return section;
}

}  // namespace korvi::gtk
