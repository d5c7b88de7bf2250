#include "app/desktop/dialogs/QuestionDialog.h"

#include <algorithm>
#include <utility>

#include "app/desktop/dialogs/DialogChoices.h"
#include "app/desktop/dialogs/Mnemonics.h"

namespace korvi::gtk {

namespace {

namespace choice = dialog_choice;

constexpr const char* kButtonIndexKey = "korvi-answer";

GtkWidget* WrappedLabel(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), choice::kTextWidthChars);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  return label;
}

// A field's caption, which also names the field to assistive technology;
// its mnemonic moves the keyboard into the field.
void AddField(GtkGrid* grid, int row, MnemonicLetters& letters, const std::string& caption, GtkWidget* field) {
  GtkWidget* label = gtk_label_new(nullptr);
  SetMnemonicCaption(label, letters, caption, field);
  gtk_widget_set_halign(label, GTK_ALIGN_END);
  gtk_widget_set_hexpand(field, TRUE);
  gtk_grid_attach(grid, label, 0, row, 1, 1);
  gtk_grid_attach(grid, field, 1, row, 1, 1);
  gtk_accessible_update_relation(GTK_ACCESSIBLE(field), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label, nullptr, -1);
}

void Wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

}  // namespace

QuestionDialog::QuestionDialog(GtkWindow* parent, const QuestionContent& content, Answered answered)
    : cancel_(content.cancelButton), answered_(std::move(answered)) {
  window_ = gtk_window_new();
  g_object_ref_sink(window_);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_modal(window, TRUE);
  if (parent) gtk_window_set_transient_for(window, parent);
  // Modal for the window manager, which keeps it over its window; in a group
  // of its own, so GTK still lets the user close the window behind it (the
  // program then ends as it always does, the question unanswered).
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, window);
  g_object_unref(group);
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_set_title(window, content.title.c_str());
  // The window takes the size its content asks for, whatever the text's size.
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_deletable(window, cancel_.has_value());

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, choice::kRowSpacing);
  gtk_widget_set_margin_top(box, choice::kMargin);
  gtk_widget_set_margin_bottom(box, choice::kMargin);
  gtk_widget_set_margin_start(box, choice::kMargin);
  gtk_widget_set_margin_end(box, choice::kMargin);
  GtkWidget* title = WrappedLabel(content.title);
  gtk_widget_add_css_class(title, "title-4");
  gtk_box_append(GTK_BOX(box), title);
  if (!content.message.empty()) gtk_box_append(GTK_BOX(box), WrappedLabel(content.message));
  // The captions, the option and the buttons, top to bottom, each with a
  // letter of its own.
  MnemonicLetters letters;

  if (content.credentials) {
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), choice::kButtonSpacing);
    gtk_grid_set_column_spacing(GTK_GRID(grid), choice::kRowSpacing);
    userEntry_ = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(userEntry_), content.user.c_str());
    gtk_entry_set_input_purpose(GTK_ENTRY(userEntry_), GTK_INPUT_PURPOSE_FREE_FORM);
    gtk_entry_set_input_hints(GTK_ENTRY(userEntry_), GtkInputHints(GTK_INPUT_HINT_NO_SPELLCHECK | GTK_INPUT_HINT_LOWERCASE));
    passwordEntry_ = gtk_password_entry_new();
    gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(passwordEntry_), TRUE);
    gtk_editable_set_text(GTK_EDITABLE(passwordEntry_), content.password.c_str());
    // Enter in the password field answers with the default button, unless
    // that only cancels (a prompt with nothing to sign in with); in the
    // user-name field it moves on to the password.
    const bool signs = content.defaultButton < content.buttons.size() && content.cancelButton != content.defaultButton;
    g_object_set(passwordEntry_, "activates-default", gboolean(signs), nullptr);
    g_signal_connect(userEntry_, "activate", G_CALLBACK(+[](GtkEntry*, gpointer password) {
                       gtk_widget_grab_focus(GTK_WIDGET(password));
                     }),
                     passwordEntry_);
    AddField(GTK_GRID(grid), 0, letters, content.userLabel, userEntry_);
    AddField(GTK_GRID(grid), 1, letters, content.passwordLabel, passwordEntry_);
    gtk_box_append(GTK_BOX(box), grid);
  }
  if (!content.optionCaption.empty()) {
    option_ = gtk_check_button_new();
    SetMnemonicLabel(option_, letters, content.optionCaption);
    gtk_check_button_set_active(GTK_CHECK_BUTTON(option_), content.optionOn);
    gtk_box_append(GTK_BOX(box), option_);
  }

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, choice::kButtonSpacing);
  gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  GtkWidget* defaultButton = nullptr;
  for (std::size_t i = 0; i < content.buttons.size(); ++i) {
    GtkWidget* button = MnemonicButton(letters, content.buttons[i].label);
    if (content.buttons[i].destructive) gtk_widget_add_css_class(button, choice::kDestructiveStyle);
    if (i == content.defaultButton) {
      defaultButton = button;
      if (!content.buttons[i].destructive) gtk_widget_add_css_class(button, choice::kDefaultStyle);
    }
    g_object_set_data(G_OBJECT(button), kButtonIndexKey, GSIZE_TO_POINTER(i));
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer self) {
                       static_cast<QuestionDialog*>(self)->Answer(
                           GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), kButtonIndexKey)));
                     }),
                     this);
    gtk_box_append(GTK_BOX(buttons), button);
  }
  gtk_box_append(GTK_BOX(box), buttons);
  gtk_window_set_child(window, box);
  if (defaultButton) gtk_window_set_default_widget(window, defaultButton);

  // Escape, and the window manager's close, cancel.
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_MANAGED);
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_shortcut_trigger_parse_string(choice::kCancelKey),
                       gtk_callback_action_new(
                           +[](GtkWidget*, GVariant*, gpointer self) -> gboolean {
                             auto* dialog = static_cast<QuestionDialog*>(self);
                             if (!dialog->cancel_) return FALSE;
                             dialog->Answer(*dialog->cancel_);
                             return TRUE;
                           },
                           this, nullptr)));
  gtk_widget_add_controller(window_, keys);
  g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
                     auto* dialog = static_cast<QuestionDialog*>(self);
                     if (dialog->cancel_) dialog->Answer(*dialog->cancel_);
                     return TRUE;  // the dialog closes itself once answered
                   }),
                   this);

  if (parent) {
    // The parent coming to the front (given the focus, presented again)
    // brings the dialog up over it, as a window manager keeps a modal
    // dialog over its window; without one nothing else would.
    parent_ = parent;
    g_object_add_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
    g_signal_connect_swapped(parent_, "notify::is-active", G_CALLBACK(+[](gpointer self) {
                               auto* dialog = static_cast<QuestionDialog*>(self);
                               if (dialog->window_ && dialog->parent_ && gtk_window_is_active(dialog->parent_))
                                 gtk_window_present(GTK_WINDOW(dialog->window_));
                             }),
                             this);
  }
  gtk_window_present(window);
  // The keyboard goes to the dialog once the display has mapped it: asking
  // before that is refused, and a display without a window manager gives a
  // newly mapped window nothing by itself.
  surface_ = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface_ && !gdk_surface_get_mapped(surface_)) {
    g_signal_connect_swapped(surface_, "notify::mapped", G_CALLBACK(+[](gpointer self) {
                               auto* dialog = static_cast<QuestionDialog*>(self);
                               if (!dialog->window_ || !gdk_surface_get_mapped(dialog->surface_)) return;
                               g_signal_handlers_disconnect_matched(dialog->surface_, G_SIGNAL_MATCH_DATA, 0, 0,
                                                                    nullptr, nullptr, dialog);
                               gtk_window_present(GTK_WINDOW(dialog->window_));
                             }),
                             this);
  }
  // A sign-in starts where the user has to type: the user name when none is
  // given, else the password; other questions on the default button.
  if (userEntry_ && content.user.empty()) {
    gtk_widget_grab_focus(userEntry_);
  } else if (passwordEntry_) {
    gtk_widget_grab_focus(passwordEntry_);
  } else if (defaultButton) {
    gtk_widget_grab_focus(defaultButton);
  }
}

QuestionDialog::~QuestionDialog() { Close(); }

void QuestionDialog::Close() {
  if (!window_) return;
  GtkWidget* window = std::exchange(window_, nullptr);
  if (parent_) {
    g_signal_handlers_disconnect_matched(parent_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
    parent_ = nullptr;
  }
  if (surface_) g_signal_handlers_disconnect_matched(surface_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  surface_ = nullptr;
  // The typed password leaves the widget before it goes.
  if (passwordEntry_) gtk_editable_set_text(GTK_EDITABLE(passwordEntry_), "");
  userEntry_ = passwordEntry_ = option_ = nullptr;
  g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(window);
}

void QuestionDialog::Answer(std::size_t button) {
  if (!window_) return;
  QuestionAnswer answer;
  answer.button = button;
  if (userEntry_) answer.user = gtk_editable_get_text(GTK_EDITABLE(userEntry_));
  if (passwordEntry_) answer.password = gtk_editable_get_text(GTK_EDITABLE(passwordEntry_));
  if (option_) answer.optionOn = gtk_check_button_get_active(GTK_CHECK_BUTTON(option_));
  Answered answered = std::move(answered_);
  answered_ = nullptr;
  Close();
  // The callback may delete this dialog: nothing of it is used after.
  if (answered) answered(answer);
  Wipe(answer.password);
}

}  // namespace korvi::gtk
