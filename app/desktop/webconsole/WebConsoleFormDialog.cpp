/*
 * Builds the form's window, passes what the user types to the presenter and shows the presenter's
 * state in return. The handlers in Signals call presenter_; its Changed event leads to Refresh,
 * its Alert and Prompt events to a dialog over the form, and Saved or Closed to Finish. Finish
 * destroys the window and leaves the owner's callback to the main loop. A null window_ means the
 * form is over, and both Refresh and Finish then do nothing.
 */
#include "app/desktop/webconsole/WebConsoleFormDialog.h"

#include <string>

#include "WebViewControl/helpers/WebViewTexts.h"
#include "app/desktop/dialogs/Mnemonics.h"
#include "app/desktop/webconsole/WebConsolePageTexts.h"
#include "app/shell/webconsole/WebConsoleTexts.h"

namespace korvi::gtk {

namespace page = webconsole_page;
namespace text = webconsole_text;

// GTK calls plain functions with a data pointer, so these are static and get the dialog back from
// self; being nested, they may use its private members.
struct WebConsoleFormDialog::Signals {
  static void NameChanged(GtkEditable* field, gpointer self) {
    auto* form = static_cast<WebConsoleFormDialog*>(self);
    if (!form->writing_) form->presenter_.SetName(gtk_editable_get_text(field));
  }
  static void AddressChanged(GtkEditable* field, gpointer self) {
    auto* form = static_cast<WebConsoleFormDialog*>(self);
    if (!form->writing_) form->presenter_.SetAddress(gtk_editable_get_text(field));
  }
  static void PortChanged(GtkEditable* field, gpointer self) {
    auto* form = static_cast<WebConsoleFormDialog*>(self);
    // SchemeToggled writes the new port into this field, which emits "changed" too. Without the
    // flag that text would come back to the presenter as if the user had typed it.
    if (!form->writing_) form->presenter_.SetPort(gtk_editable_get_text(field));
  }
  static void SchemeToggled(GtkToggleButton* button, gpointer self) {
    auto* form = static_cast<WebConsoleFormDialog*>(self);
    // The two buttons form a group, so one switch emits "toggled" twice: from the button going off
    // and from the one going on. Only the active one passes, and the scheme is set once per
    // switch.
    if (form->writing_ || !gtk_toggle_button_get_active(button)) return;
    form->presenter_.SetScheme(GTK_WIDGET(button) == form->secure_ ? WebConsoleFormPresenter::kSecureScheme
                                                                   : WebConsoleFormPresenter::kPlainScheme);
    // The scheme's own port goes into the field.
    form->writing_ = true;
    // Setting the text emits "changed" before the call returns, so the flag has to be raised
    // before this line and lowered after it. The port is read after SetScheme, to get the value
    // that belongs to the new scheme.
    gtk_editable_set_text(GTK_EDITABLE(form->port_), form->presenter_.Fields().port.c_str());
    form->writing_ = false;
  }
  static void SaveClicked(GtkButton*, gpointer self) { static_cast<WebConsoleFormDialog*>(self)->presenter_.Save(); }
  static void CancelClicked(GtkButton*, gpointer self) {
    static_cast<WebConsoleFormDialog*>(self)->presenter_.Cancel();
  }
  static gboolean CloseRequest(GtkWindow*, gpointer self) {
    // As Cancel: a running check stops and the form stays; otherwise it goes.
    static_cast<WebConsoleFormDialog*>(self)->presenter_.Cancel();
    // TRUE keeps GTK from destroying the window on its own. It goes through Finish instead, when
    // the presenter raises Closed, so that the owner is told.
    return TRUE;
  }
  static gboolean Escape(GtkWidget*, GVariant*, gpointer self) {
    static_cast<WebConsoleFormDialog*>(self)->presenter_.Cancel();
    // TRUE marks the key as handled.
    return TRUE;
  }
};

namespace {

// The placeholder is copied into a string because a string_view need not end in a null byte, which
// GTK's call relies on.
GtkWidget* Entry(const std::string_view placeholder) {
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), std::string(placeholder).c_str());
  // Enter in the field presses the window's default widget, which Build sets to the save button.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_editable_set_width_chars(GTK_EDITABLE(entry), page::kEntryWidthChars);
  gtk_widget_set_hexpand(entry, TRUE);
  return entry;
}

// A row of the grid: the label and the field it names; given letters, the
// label's mnemonic moves the focus into the field.
void AddRow(GtkGrid* grid, int row, const char* label, GtkWidget* field, MnemonicLetters* letters) {
  GtkWidget* caption = gtk_label_new(label);
  gtk_label_set_xalign(GTK_LABEL(caption), 1.0f);
  if (letters != nullptr) SetMnemonicCaption(caption, *letters, label, field);
  gtk_grid_attach(grid, caption, 0, row, 1, 1);
  gtk_grid_attach(grid, field, 1, row, 1, 1);
  // The null ends the list of labelling widgets, and -1 ends the list of relations; both are
  // needed.
  gtk_accessible_update_relation(GTK_ACCESSIBLE(field), GTK_ACCESSIBLE_RELATION_LABELLED_BY, caption, nullptr, -1);
}

// Adding a class that is there or removing one that is not changes nothing, so Refresh can call
// this each time without knowing the earlier state.
void MarkWrong(GtkWidget* field, bool wrong) {
  if (wrong) gtk_widget_add_css_class(field, page::kWrongStyle);
  else gtk_widget_remove_css_class(field, page::kWrongStyle);
}

}  // namespace

// The order matters: the widgets exist before a subscription can reach Refresh, and Refresh runs
// once by hand to give the first state before the window is shown. Saving at once comes last, so
// that whatever it raises finds its subscriber and a window to stand over.
WebConsoleFormDialog::WebConsoleFormDialog(GtkWindow* parent, std::optional<int> editIndex, bool probeAtOnce,
                                           Finished finished)
    : presenter_(editIndex), finished_(std::move(finished)) {
  Build(parent);
  changed_ = presenter_.Changed.Subscribe([this](const NoArgs&) { Refresh(); });
  alert_ = presenter_.Alert.Subscribe([this](const std::string& message) {
    prompts_.Tell(GTK_WINDOW(window_), std::string(text::kAlertTitle), message, std::string(text::kAlertDismiss));
  });
  prompt_ = presenter_.Prompt.Subscribe([this](const WebConsolePrompt& p) { prompts_.Ask(GTK_WINDOW(window_), p); });
  saved_ = presenter_.Saved.Subscribe([this](const NoArgs&) { Finish(true); });
  closed_ = presenter_.Closed.Subscribe([this](const NoArgs&) { Finish(false); });
  Refresh();
  gtk_window_present(GTK_WINDOW(window_));
  if (probeAtOnce) presenter_.Save();
}

// The subscriptions end first, so the presenter cannot call into a form that is being taken apart.
// The window is still there only if Finish has not run; in that case it is destroyed here and the
// finished callback is not called.
WebConsoleFormDialog::~WebConsoleFormDialog() {
  changed_.Close();
  alert_.Close();
  prompt_.Close();
  saved_.Close();
  closed_.Close();
  prompts_.Close();
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_matched(window_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    // The exchange clears window_ before the destruction starts, so code that runs during it
    // already sees the form as closed.
    gtk_window_destroy(GTK_WINDOW(std::exchange(window_, nullptr)));
  }
}

// Lays out the window from top to bottom and fills the fields from the presenter. The order of the
// calls that take letters also decides which caption gets first choice of a mnemonic.
void WebConsoleFormDialog::Build(GtkWindow* parent) {
  window_ = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window_), presenter_.Editing() ? page::kEditTitle : page::kAddTitle);
  gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(window_), parent);
  g_signal_connect(window_, "close-request", G_CALLBACK(&Signals::CloseRequest), this);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, page::kSpacing);
  gtk_widget_set_margin_start(content, page::kMargin);
  gtk_widget_set_margin_end(content, page::kMargin);
  gtk_widget_set_margin_top(content, page::kMargin);
  gtk_widget_set_margin_bottom(content, page::kMargin);
  gtk_window_set_child(GTK_WINDOW(window_), content);

  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), page::kRowPadding);
  gtk_grid_set_column_spacing(GTK_GRID(grid), page::kSpacing);
  gtk_box_append(GTK_BOX(content), grid);

  const WebConsoleFormFields& fields = presenter_.Fields();
  name_ = Entry(text::kNamePlaceholder);
  address_ = Entry(text::kAddressPlaceholder);
  port_ = Entry(text::kPortPlaceholder);
  gtk_entry_set_input_purpose(GTK_ENTRY(port_), GTK_INPUT_PURPOSE_DIGITS);
  gtk_editable_set_text(GTK_EDITABLE(name_), fields.name.c_str());
  gtk_editable_set_text(GTK_EDITABLE(address_), fields.address.c_str());
  gtk_editable_set_text(GTK_EDITABLE(port_), fields.port.c_str());

  // Every caption and button has a letter of its own, top to bottom; the
  // cancel button keeps one for the text it has while a check runs.
  MnemonicLetters letters;
  GtkWidget* protocol = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(protocol, "linked");
  secure_ = gtk_toggle_button_new();
  plain_ = gtk_toggle_button_new();
  // Grouping makes the two exclusive: turning one on turns the other off.
  gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(plain_), GTK_TOGGLE_BUTTON(secure_));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(fields.scheme == WebConsoleFormPresenter::kSecureScheme ? secure_ : plain_),
                               TRUE);
  gtk_box_append(GTK_BOX(protocol), secure_);
  gtk_box_append(GTK_BOX(protocol), plain_);

  AddRow(GTK_GRID(grid), 0, page::kNameLabel, name_, &letters);
  // The protocol's buttons are named by their own labels alone, and have
  // their own mnemonics.
  SetMnemonicLabel(secure_, letters, text::kSegmentTitleA);
  SetMnemonicLabel(plain_, letters, text::kSegmentTitleB);
  AddRow(GTK_GRID(grid), 1, page::kProtocolLabel, protocol, nullptr);
  AddRow(GTK_GRID(grid), 2, page::kAddressLabel, address_, &letters);
  AddRow(GTK_GRID(grid), 3, page::kPortLabel, port_, &letters);

  // Built visible; the constructor's Refresh hides it before the window is presented, unless a
  // check is running.
  busy_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, page::kRowPadding);
  spinner_ = gtk_spinner_new();
  gtk_box_append(GTK_BOX(busy_), spinner_);
  GtkWidget* busyText = gtk_label_new(std::string(text::kProbeBusyTitle).c_str());
  gtk_label_set_wrap(GTK_LABEL(busyText), TRUE);
  gtk_box_append(GTK_BOX(busy_), busyText);
  gtk_box_append(GTK_BOX(content), busy_);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, page::kRowPadding);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  cancelMarked_ = letters.Mark(webview_text::kCancelTitle);
  // Made without a text, because Refresh puts in one of the two marked texts, depending on whether
  // a check runs.
  cancel_ = gtk_button_new();
  save_ = MnemonicButton(letters, text::kSaveTitle);
  stopMarked_ = letters.Mark(text::kStopTitle);
  gtk_widget_add_css_class(save_, "suggested-action");
  gtk_box_append(GTK_BOX(buttons), cancel_);
  gtk_box_append(GTK_BOX(buttons), save_);
  gtk_box_append(GTK_BOX(content), buttons);
  gtk_window_set_default_widget(GTK_WINDOW(window_), save_);

  // Connected only after the fields and the protocol have their first values, so that filling them
  // in does not reach the presenter as edits.
  g_signal_connect(name_, "changed", G_CALLBACK(&Signals::NameChanged), this);
  g_signal_connect(address_, "changed", G_CALLBACK(&Signals::AddressChanged), this);
  g_signal_connect(port_, "changed", G_CALLBACK(&Signals::PortChanged), this);
  g_signal_connect(secure_, "toggled", G_CALLBACK(&Signals::SchemeToggled), this);
  g_signal_connect(plain_, "toggled", G_CALLBACK(&Signals::SchemeToggled), this);
  g_signal_connect(save_, "clicked", G_CALLBACK(&Signals::SaveClicked), this);
  g_signal_connect(cancel_, "clicked", G_CALLBACK(&Signals::CancelClicked), this);

  // Each object here passes to the next: trigger and action to the shortcut, the shortcut to the
  // controller, the controller to the window. Nothing is left to free, and the action gets no
  // destroy function because it does not own the dialog.
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                       gtk_callback_action_new(&Signals::Escape, this, nullptr)));
  gtk_widget_add_controller(window_, keys);
}

// Sets every part from the presenter's present state rather than from what changed, so it can run
// at any time and any number of times.
void WebConsoleFormDialog::Refresh() {
  if (window_ == nullptr) return;
  const bool enabled = presenter_.InputsEnabled();
  for (GtkWidget* input : {name_, address_, port_, secure_, plain_}) gtk_widget_set_sensitive(input, enabled);
  gtk_widget_set_sensitive(save_, presenter_.SaveEnabled());
  const WebConsoleFieldCheck check = presenter_.Checked();
  MarkWrong(address_, check.addressWrong);
  MarkWrong(port_, check.portWrong);
  const bool probing = presenter_.Probing();
  gtk_widget_set_visible(busy_, probing);
  if (probing) gtk_spinner_start(GTK_SPINNER(spinner_));
  else gtk_spinner_stop(GTK_SPINNER(spinner_));
  // Only the text changes with the state; a click calls the presenter's Cancel in both cases.
  SetMarkedLabel(cancel_, probing ? stopMarked_ : cancelMarked_);
  // A question the ended check left open has no one to answer it.
  if (!probing) prompts_.Close();
}

void WebConsoleFormDialog::Finish(bool saved) {
  // The first call clears window_, so a later Saved or Closed ends here and the callback is queued
  // once at most.
  if (window_ == nullptr) return;
  // A question stands over this window, so it is closed before its parent is destroyed.
  prompts_.Close();
  g_signal_handlers_disconnect_matched(window_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  gtk_window_destroy(GTK_WINDOW(std::exchange(window_, nullptr)));
  // The presenter raised this from inside itself: the owner hears of it on
  // the next turn of the loop, when it may let the form go.
  struct Later {
    // Holds the callback itself and no pointer to the form, so it does not matter whether the form
    // still exists when the loop gets to it.
    Finished finished;
    bool saved;
  };
  g_idle_add_once(
      [](gpointer data) {
        // Takes ownership back from the raw pointer, so the struct is freed even when there is no
        // callback to run.
        std::unique_ptr<Later> later(static_cast<Later*>(data));
        if (later->finished) later->finished(later->saved);
      },
      new Later{std::move(finished_), saved});
}

}  // namespace korvi::gtk
