#include "app/desktop/dialogs/AlertViewDialogs.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace korvi::gtk {

namespace {

// Enter signs in on a sign-in prompt (as the return key in its password
// field does); every other alert's default is its cancel button, so Enter
// never accepts a certificate or drops a session unasked.
std::size_t DefaultButtonOf(const KorviAlertView& alert, std::size_t buttons) {
  const bool hasCancel = alert.CancelButtonTitle().has_value();
  if (alert.Style() == kAlertStyleCredentials && buttons > (hasCancel ? 1u : 0u)) return hasCancel ? 1 : 0;
  return 0;
}

// A key of everything the dialog shows but the fields, so a change of the
// alert's texts shows the dialog again while typing does not.
std::string KeyOf(const QuestionContent& content) {
  std::string key = content.title + '\n' + content.message + '\n' + content.optionCaption + '\n' +
                    (content.credentials ? "credentials" : "plain");
  for (const auto& button : content.buttons) key += '\n' + button.label;
  return key;
}

}  // namespace

QuestionContent QuestionOf(KorviAlertView& alert) {
  QuestionContent content;
  content.title = alert.Title().value_or("");
  content.message = alert.Message().value_or("");
  content.credentials = alert.Style() == kAlertStyleCredentials;
  if (content.credentials) {
    content.userLabel = alert.UserNameField().Placeholder();
    content.passwordLabel = alert.PasswordField().Placeholder();
    content.user = alert.UserName();
    content.password = alert.Password();
  }
  content.optionCaption = alert.OptionCaptionText();
  content.optionOn = alert.OptionOn();
  // The alert numbers its buttons from the cancel button (0) on; the dialog
  // keeps those numbers when there is one.
  if (alert.CancelButtonTitle()) {
    content.buttons.push_back({*alert.CancelButtonTitle()});
    content.cancelButton = 0;
  }
  for (const auto& title : alert.OtherButtonTitles().value_or(std::vector<std::string>{})) content.buttons.push_back({title});
  content.defaultButton = DefaultButtonOf(alert, content.buttons.size());
  return content;
}

AlertViewDialogs::AlertViewDialogs(GtkWindow* parent, std::function<void()> wake)
    : parent_(parent), wake_(std::move(wake)) {}

AlertViewDialogs::~AlertViewDialogs() {
  if (mapWatch_ != 0) g_signal_handler_disconnect(parent_, mapWatch_);
  if (surfaceWatch_ != 0 && watched_) g_signal_handler_disconnect(watched_, surfaceWatch_);
  dialog_.reset();
}

bool AlertViewDialogs::ParentOnScreen() {
  GdkSurface* surface = gtk_widget_get_realized(GTK_WIDGET(parent_)) ? gtk_native_get_surface(GTK_NATIVE(parent_)) : nullptr;
  if (surface && gdk_surface_get_mapped(surface)) return true;
  const auto sync = G_CALLBACK(+[](gpointer self) { static_cast<AlertViewDialogs*>(self)->Sync(); });
  if (!surface) {
    if (mapWatch_ == 0) mapWatch_ = g_signal_connect_swapped(parent_, "map", sync, this);
  } else if (watched_ != surface) {
    if (surfaceWatch_ != 0 && watched_) g_signal_handler_disconnect(watched_, surfaceWatch_);
    watched_ = surface;
    surfaceWatch_ = g_signal_connect_swapped(surface, "notify::mapped", sync, this);
  }
  return false;
}

void AlertViewDialogs::Sync() {
  // A dialog put up before its window is on the screen would end up under
  // it: it waits until the display has mapped the window.
  if (parent_ && !ParentOnScreen()) return;
  std::shared_ptr<KorviAlertView> newest;
  for (auto& alert : KorviAlertView::ShownAlerts())
    if (!elsewhere_ || !elsewhere_(*alert)) newest = std::move(alert);
  if (!newest) {
    dialog_.reset();
    shown_.reset();
    shownKey_.clear();
    return;
  }
  QuestionContent content = QuestionOf(*newest);
  // The copy of a password handed to the dialog is wiped however this ends.
  struct Wipe {
    std::string& text;
    ~Wipe() { std::fill(text.begin(), text.end(), '\0'); }
  } wipe{content.password};
  std::string key = KeyOf(content);
  if (dialog_ && shown_.lock() == newest && key == shownKey_) return;
  dialog_.reset();
  shown_ = newest;
  shownKey_ = std::move(key);
  dialog_ = std::make_unique<QuestionDialog>(parent_, content, [this](QuestionAnswer& answer) { Answer(answer); });
}

void AlertViewDialogs::Answer(QuestionAnswer& answer) {
  // The dialog has closed; it goes, and the alert it stood for takes the answer.
  auto alert = shown_.lock();
  shown_.reset();
  shownKey_.clear();
  std::unique_ptr<QuestionDialog> closed = std::move(dialog_);
  if (alert && alert->Superview() != nullptr) {
    if (alert->Style() == kAlertStyleCredentials) {
      alert->SetUserName(answer.user);
      alert->SetPassword(answer.password);
    }
    alert->SetOptionOn(answer.optionOn);
    alert->DismissWithButtonIndex(static_cast<int32_t>(answer.button));
  }
  if (wake_) wake_();
  // `closed` goes last: this runs inside its callback, which touches nothing
  // of it after the call.
}

}  // namespace korvi::gtk
