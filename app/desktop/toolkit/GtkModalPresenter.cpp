/*
 * Shows the alert or share sheet that the UI layer presents on top as a GTK dialog, and hands the
 * user's answer back to it. Sync compares the topmost controller with shown_, closes a dialog that
 * no longer fits and opens the one that does. An answer looks its controller up through Shown,
 * clears the presenter's state, acts on the controller and wakes the bridge. At most one of
 * question_ and dialog_ is set, since Sync calls Close before it opens either.
 */
#include "app/desktop/toolkit/GtkModalPresenter.h"

#include <cstdio>
#include <filesystem>
#include <optional>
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

// The topmost controller presented over the window's root, or null.
ui::ViewController* TopmostPresented(ui::Window& window) {
  ui::ViewController* root = window.RootViewController();
  // A root with nothing presented over it counts as nothing to show, not as the topmost
  // controller.
  if (!root || !root->Presented()) return nullptr;
  return &ui::TopmostPresenter(*root);
}

}  // namespace

GtkModalPresenter::GtkModalPresenter(GtkMainLoopBridge& bridge, std::shared_ptr<ui::Window> window, GtkWidget* parent)
    : bridge_(bridge), window_(window), parent_(parent) {}

GtkModalPresenter::~GtkModalPresenter() { Close(); }

void GtkModalPresenter::Close() {
  if (question_) {
    question_.reset();
    shown_ = nullptr;
  }
  if (!dialog_) return;
  // dialog_ is emptied and the handler disconnected before the destroy, so nothing emitted during
  // it can come back as an answer or find a dialog half closed.
  GtkWidget* dialog = std::exchange(dialog_, nullptr);
  g_signal_handlers_disconnect_matched(dialog, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  gtk_window_destroy(GTK_WINDOW(dialog));
  shown_ = nullptr;
}

ui::ViewController* GtkModalPresenter::Shown() const {
  // The controller is used only while it is still the one presented on top.
  auto window = window_.lock();
  ui::ViewController* top = window ? TopmostPresented(*window) : nullptr;
  // shown_ is only compared, never followed, since its controller may be gone; the pointer
  // returned comes from the window's present state.
  return top == shown_ ? top : nullptr;
}

void GtkModalPresenter::Sync() {
  auto window = window_.lock();
  ui::ViewController* top = window ? TopmostPresented(*window) : nullptr;
  auto* alert = dynamic_cast<ui::AlertController*>(top);
  auto* sheet = dynamic_cast<ui::ActivityViewController*>(top);
  // Any other kind of controller on top has no dialog here, so one still open from before is
  // closed.
  if (!alert && !sheet) top = nullptr;
  // Nothing to do if the same controller is on top and a dialog exists exactly when one is wanted.
  // After an answer shown_ is null, so an alert that is still presented differs from it and is
  // asked again.
  if (shown_ == top && (dialog_ != nullptr || question_ != nullptr) == (top != nullptr)) return;
  Close();
  if (alert) ShowAlert(*alert);
  if (sheet) ShowSaveDialog(*sheet);
}

void GtkModalPresenter::ShowAlert(ui::AlertController& alert) {
  QuestionContent content;
  content.title = alert.AlertTitle();
  content.message = alert.Message();
  const auto& actions = alert.Actions();
  std::optional<std::size_t> firstDefault;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    // The buttons keep the order of the actions, because the answer's button is passed to
    // TapActionByUser as it is.
    content.buttons.push_back({actions[i].title, actions[i].style == ui::AlertActionStyle::Destructive});
    if (actions[i].style == ui::AlertActionStyle::Cancel && !content.cancelButton) content.cancelButton = i;
    if (actions[i].style != ui::AlertActionStyle::Cancel && !firstDefault) firstDefault = i;
  }
  // A lone button both confirms and cancels; otherwise Enter takes the first
  // action that is not the cancel one.
  if (actions.size() == 1) content.cancelButton = 0;
  // With Cancel at 0 and a destructive Delete at 1, cancelButton is 0 and the default is 1. A lone
  // OK gets 0 for both. If every action is a cancel one, the default falls back to the first of
  // them.
  content.defaultButton = firstDefault.value_or(content.cancelButton.value_or(0));
  shown_ = &alert;
  question_ = std::make_unique<QuestionDialog>(GTK_WINDOW(parent_), content, [this](QuestionAnswer& answer) {
    // Looked up before shown_ is cleared below, because Shown compares against it. Null means that
    // another controller is on top by now, and the answer is dropped.
    auto* shown = dynamic_cast<ui::AlertController*>(Shown());
    // The dialog has closed itself; it is dropped after this call.
    std::unique_ptr<QuestionDialog> closed = std::move(question_);
    shown_ = nullptr;
    // The tap may lead to another alert; with question_ and shown_ already empty, the presenter is
    // ready to show it.
    if (shown) shown->TapActionByUser(answer.button);
    bridge_.Wake();
  });
}

void GtkModalPresenter::ShowSaveDialog(ui::ActivityViewController& sheet) {
  // The sheet shares files; the desktop saves a single one (the app shares
  // one archive) where the user picks.
  if (sheet.Items().empty()) {
    // A sheet without files is dismissed at once; shown_ stays null, as no dialog was opened for
    // it.
    if (ui::ViewController* presenter = sheet.Presenting()) presenter->DismissPresented(false);
    bridge_.Wake();
    return;
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* dialog = gtk_file_chooser_dialog_new(kSaveTitle, GTK_WINDOW(parent_), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                  kCancelButton, GTK_RESPONSE_CANCEL, kSaveButton, GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  // Suggests the name without its folders: /tmp/notes.zip is offered as notes.zip.
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), sheet.Items().front().filename().c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
                     auto* self = static_cast<GtkModalPresenter*>(data);
                     auto* shown = dynamic_cast<ui::ActivityViewController*>(self->Shown());
                     // Only the Save button copies; cancelling or closing the dialog skips to the
                     // common end below, which dismisses the sheet as well.
                     if (response == GTK_RESPONSE_ACCEPT && shown && !shown->Items().empty()) {
                       G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                       GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
                       G_GNUC_END_IGNORE_DEPRECATIONS
                       char* path = file ? g_file_get_path(file) : nullptr;
                       // A chosen location without a local path gives null, and copy_file needs a
                       // path.
                       if (path) {
                         std::error_code error;
                         // The error_code form reports a failed copy without throwing, as no
                         // exception may pass through GTK's C frames. Without overwrite_existing,
                         // choosing a file that exists would fail.
                         std::filesystem::copy_file(shown->Items().front(), path,
                                                    std::filesystem::copy_options::overwrite_existing, error);
                         if (error) std::fprintf(stderr, "korvi: the file could not be saved: %s\n", error.message().c_str());
                       }
                       // g_free accepts null but g_object_unref does not, hence the test on file
                       // alone.
                       g_free(path);
                       if (file) g_object_unref(file);
                     }
                     // Close clears shown_, so the sheet was looked up first; it also destroys the
                     // dialog, which must not be used after this.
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
