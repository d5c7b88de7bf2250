/*
 * Turns a console's prompt into a question dialog, and the dialog's answer back into the prompt's
 * terms. Ask closes whatever is open, fills the dialog's content and keeps the dialog in dialog_;
 * Tell goes through Ask with a prompt that has only a cancel text. dialog_ is emptied before an
 * answer is passed on or a dialog is closed, so Open() is already false by then.
 */
#include "app/desktop/webconsole/PromptDialogs.h"

#include "CommonControls/alert/AlertAppearance.h"
#include "WebViewControl/helpers/WebViewTexts.h"

namespace korvi::gtk {

void PromptDialogs::Ask(GtkWindow* parent, WebConsolePrompt prompt) {
  Close();
  QuestionContent content;
  content.title = prompt.title;
  content.message = prompt.message;
  content.credentials = prompt.credentials;
  content.userLabel = alert_appearance::kUserNamePlaceholder;
  content.passwordLabel = alert_appearance::kPasswordPlaceholder;
  content.user = prompt.user;
  content.password = prompt.password;
  content.optionCaption = prompt.keepCaption;
  // The prompt's cancel button is its button 0, shown first; Enter takes the
  // last of the others, Escape the cancel button.
  const bool hasCancel = !prompt.cancel.empty();
  if (hasCancel) content.buttons.push_back({prompt.cancel});
  for (const std::string& label : prompt.buttons) content.buttons.push_back({label});
  if (content.buttons.empty()) content.buttons.push_back({webview_text::kDismissTitle});
  // The list has at least one button by now, so the subtraction cannot wrap.
  content.defaultButton = content.buttons.size() - 1;
  if (hasCancel) content.cancelButton = 0;
  auto answer = std::move(prompt.answer);
  dialog_ = std::make_unique<QuestionDialog>(
      parent, content, [this, hasCancel, answer = std::move(answer)](QuestionAnswer& chosen) {
        WebConsolePromptAnswer given;
        // Number 0 is kept for cancel, so without a cancel button the first one shown counts as 1:
        // index 0 gives 1, index 1 gives 2.
        given.button = static_cast<int>(hasCancel ? chosen.button : chosen.button + 1);
        given.user = chosen.user;
        given.password = chosen.password;
        given.keep = chosen.optionOn;
        // The dialog has closed; it may be let go from its own callback.
        dialog_.reset();
        if (answer) answer(given);
      });
}

void PromptDialogs::Tell(GtkWindow* parent, const std::string& title, const std::string& message,
                         const std::string& dismiss) {
  WebConsolePrompt prompt;
  prompt.title = title;
  prompt.message = message;
  prompt.cancel = dismiss;
  Ask(parent, std::move(prompt));
}

void PromptDialogs::Close() {
  // A moved-from unique_ptr is null, so a second call finds nothing to close.
  if (auto dialog = std::move(dialog_)) dialog->Close();
}

GtkWindow* WindowOf(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  GtkRoot* root = gtk_widget_get_root(widget);
  return root != nullptr && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

}  // namespace korvi::gtk
