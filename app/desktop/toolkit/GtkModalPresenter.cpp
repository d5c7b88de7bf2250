#include "app/desktop/toolkit/GtkModalPresenter.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"

namespace korvi::gtk {

namespace {

// The file chooser's own texts.
constexpr const char* kSaveTitle = "Save";
constexpr const char* kSaveButton = "_Save";
constexpr const char* kCancelButton = "_Cancel";
// The alert dialog's width; its height follows the message.
constexpr int kAlertWidth = 360;

// The topmost controller presented over the window's root, or null.
ui::ViewController* TopmostPresented(ui::Window& window) {
  ui::ViewController* root = window.RootViewController();
  if (!root || !root->Presented()) return nullptr;
  return &ui::TopmostPresenter(*root);
}

}  // namespace

GtkModalPresenter::GtkModalPresenter(GtkMainLoopBridge& bridge, std::shared_ptr<ui::Window> window, GtkWidget* parent)
    : bridge_(bridge), window_(window), parent_(parent) {}

GtkModalPresenter::~GtkModalPresenter() { Close(); }

void GtkModalPresenter::Close() {
  if (!dialog_) return;
  GtkWidget* dialog = std::exchange(dialog_, nullptr);
  g_signal_handlers_disconnect_matched(dialog, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  gtk_window_destroy(GTK_WINDOW(dialog));
  shown_ = nullptr;
}

ui::ViewController* GtkModalPresenter::Shown() const {
  // The controller is used only while it is still the one presented on top.
  auto window = window_.lock();
  ui::ViewController* top = window ? TopmostPresented(*window) : nullptr;
  return top == shown_ ? top : nullptr;
}

void GtkModalPresenter::Sync() {
  auto window = window_.lock();
  ui::ViewController* top = window ? TopmostPresented(*window) : nullptr;
  auto* alert = dynamic_cast<ui::AlertController*>(top);
  auto* sheet = dynamic_cast<ui::ActivityViewController*>(top);
  if (!alert && !sheet) top = nullptr;
  if (shown_ == top && (dialog_ != nullptr) == (top != nullptr)) return;
  Close();
  if (alert) ShowAlert(*alert);
  if (sheet) ShowSaveDialog(*sheet);
}

void GtkModalPresenter::ShowAlert(ui::AlertController& alert) {
  GtkWidget* dialog = gtk_window_new();
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent_));
  gtk_window_set_title(GTK_WINDOW(dialog), alert.AlertTitle().c_str());
  gtk_window_set_default_size(GTK_WINDOW(dialog), kAlertWidth, -1);
  gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  for (auto margin : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom, gtk_widget_set_margin_start,
                      gtk_widget_set_margin_end}) {
    margin(box, 16);
  }
  GtkWidget* title = gtk_label_new(alert.AlertTitle().c_str());
  gtk_widget_add_css_class(title, "title-4");
  gtk_label_set_wrap(GTK_LABEL(title), TRUE);
  gtk_box_append(GTK_BOX(box), title);
  if (!alert.Message().empty()) {
    GtkWidget* message = gtk_label_new(alert.Message().c_str());
    gtk_label_set_wrap(GTK_LABEL(message), TRUE);
    gtk_box_append(GTK_BOX(box), message);
  }
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  GtkWidget* first = nullptr;
  const auto& actions = alert.Actions();
  for (std::size_t i = 0; i < actions.size(); ++i) {
    GtkWidget* button = gtk_button_new_with_label(actions[i].title.c_str());
    if (actions[i].style == ui::AlertActionStyle::Destructive) gtk_widget_add_css_class(button, "destructive-action");
    if (i == 0) first = button;
    g_object_set_data(G_OBJECT(button), "korvi-action", GSIZE_TO_POINTER(i));
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                       auto* self = static_cast<GtkModalPresenter*>(data);
                       const std::size_t index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), "korvi-action"));
                       auto* shown = dynamic_cast<ui::AlertController*>(self->Shown());
                       self->Close();
                       if (shown) shown->TapActionByUser(index);
                       self->bridge_.Wake();
                     }),
                     this);
    gtk_box_append(GTK_BOX(buttons), button);
  }
  gtk_box_append(GTK_BOX(box), buttons);
  gtk_window_set_child(GTK_WINDOW(dialog), box);
  dialog_ = dialog;
  shown_ = &alert;
  gtk_window_present(GTK_WINDOW(dialog));
  if (first) gtk_widget_grab_focus(first);
}

void GtkModalPresenter::ShowSaveDialog(ui::ActivityViewController& sheet) {
  // The sheet shares files; the desktop saves a single one (the app shares
  // one archive) where the user picks.
  if (sheet.Items().empty()) {
    if (ui::ViewController* presenter = sheet.Presenting()) presenter->DismissPresented(false);
    bridge_.Wake();
    return;
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* dialog = gtk_file_chooser_dialog_new(kSaveTitle, GTK_WINDOW(parent_), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                  kCancelButton, GTK_RESPONSE_CANCEL, kSaveButton, GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), sheet.Items().front().filename().c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
                     auto* self = static_cast<GtkModalPresenter*>(data);
                     auto* shown = dynamic_cast<ui::ActivityViewController*>(self->Shown());
                     if (response == GTK_RESPONSE_ACCEPT && shown && !shown->Items().empty()) {
                       G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                       GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
                       G_GNUC_END_IGNORE_DEPRECATIONS
                       char* path = file ? g_file_get_path(file) : nullptr;
                       if (path) {
                         std::error_code error;
                         std::filesystem::copy_file(shown->Items().front(), path,
                                                    std::filesystem::copy_options::overwrite_existing, error);
                         if (error) std::fprintf(stderr, "korvi: the file could not be saved: %s\n", error.message().c_str());
                       }
                       g_free(path);
                       if (file) g_object_unref(file);
                     }
                     self->Close();
                     if (shown && shown->Presenting()) shown->Presenting()->DismissPresented(false);
                     self->bridge_.Wake();
                   }),
                   this);
  dialog_ = dialog;
  shown_ = &sheet;
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace korvi::gtk
