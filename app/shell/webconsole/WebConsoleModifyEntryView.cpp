/*
 * Builds the add/edit form for a web console and carries its input through checking, probing and
 * saving. Edits to the text fields run ValidateInput, which colours wrong fields and gates the
 * Save button. SaveAction locks the form, refuses duplicates and starts a validator, whose
 * completion arrives in OnProbeCompleted. That method unlocks the form again, and only a valid
 * result goes on to store the entry, raise EntrySaved and dismiss the screen. The validating_ flag
 * decides whether CancelAction stops the probe or closes the form. The outlets must be set before
 * any of these steps run.
 */
#include "app/shell/webconsole/WebConsoleModifyEntryView.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "CommonControls/alert/KorviAlertView.h"
#include "WebViewControl/helpers/WebViewTexts.h"
#include "CommonControls/busy/BusyViewController.h"
#include "app/shell/sessions/SessionList.h"
#include "app/shell/ShellLog.h"
#include "app/shell/webconsole/WebConsoleFormPresenter.h"
#include "app/shell/webconsole/WebConsoleTexts.h"
#include "foundation/core/KorviError.h"
#include "platform/http/HostNameSyntax.h"
#include "platform/http/HttpUrl.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/NavigationController.h"

namespace korvi {
namespace text = webconsole_text;

// The form's interface file: a scroll view with the name, protocol, address
// and port inputs, and the navigation bar with its three buttons.
struct WebConsoleModifyEntryInterface {
  // The outlets are filled in only when the owner is this screen; any other owner gets the bare
  // view without buttons or actions. The button and protocol actions hold the screen as a raw
  // pointer, so they must not fire after it is gone.
  static std::shared_ptr<ui::View> Build(ui::ViewController* owner) {
    auto root = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 480));
    auto bar = std::make_shared<ui::NavigationBar>(ui::Rect(0, 0, 320, ui::NavigationBar::kHeight));
    auto name = std::make_shared<ui::TextField>(ui::Rect(20, 60, 280, 31));
    auto protocol = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{std::string(text::kSegmentTitleA), std::string(text::kSegmentTitleB)});
    protocol->SetFrame({20, 110, 280, 29});
    auto address = std::make_shared<ui::TextField>(ui::Rect(20, 160, 280, 31));
    auto port = std::make_shared<ui::TextField>(ui::Rect(20, 210, 280, 31));
    for (const std::shared_ptr<ui::View>& v : std::vector<std::shared_ptr<ui::View>>{bar, name, protocol, address, port}) {
      root->AddSubview(v);
    }
    if (auto* screen = dynamic_cast<WebConsoleModifyEntryView*>(owner)) {
      screen->navigation_bar_ = bar;
      screen->name_ = name;
      screen->protocol_ = protocol;
      screen->address_ = address;
      screen->port_ = port;
      screen->save_ = std::make_shared<ui::BarButtonItem>(std::string(text::kSaveTitle),
                                                          [screen](ui::BarButtonItem&) { screen->SaveAction(); });
      screen->cancel_ = std::make_shared<ui::BarButtonItem>(ui::BarSystemItem::Cancel,
                                                            [screen](ui::BarButtonItem&) { screen->CancelAction(); });
      // Stop cancels the running probe as Cancel does while a probe runs.
      screen->stop_ = std::make_shared<ui::BarButtonItem>(std::string(text::kStopTitle),
                                                          [screen](ui::BarButtonItem&) { screen->CancelAction(); });
      protocol->AddAction(ui::ControlEvent::ValueChanged, [screen](ui::Control&) { screen->ProtocolChangedAction(); });
    }
    return root;
  }

  // Runs from each constructor, but call_once makes sure the builder is registered a single time.
  static void Register() {
    static std::once_flag once;
    std::call_once(once, [] { ui::InterfaceFiles::Register(WebConsoleModifyEntryView::kInterfaceName, &Build); });
  }
};

// The base receives just the name here. Build casts its owner to this class, which cannot succeed
// while the base constructor is still running, so the view has to load later than that.
WebConsoleModifyEntryView::WebConsoleModifyEntryView() : ViewController(kInterfaceName) {
  WebConsoleModifyEntryInterface::Register();
}

// The probe's subscription is closed before the outlets go, because OnProbeCompleted dereferences
// them.
WebConsoleModifyEntryView::~WebConsoleModifyEntryView() {
  validator_completed_.Close();
  ReleaseOutlets();
}

// After this call ValidateInput, Fields and the other methods that use the outlets without a null
// check must not run.
void WebConsoleModifyEntryView::ReleaseOutlets() {
  address_.reset();
  name_.reset();
  port_.reset();
  protocol_.reset();
  save_.reset();
  cancel_.reset();
  stop_.reset();
  navigation_bar_.reset();
}

// Wires the outlets that the interface builder has set, then fills the fields, then validates. The
// order matters: the colours must be known before ValidateInput, and the fields must be filled
// before a probe can start.
void WebConsoleModifyEntryView::ViewDidLoad() {
  ViewController::ViewDidLoad();
  scroll_view_ = dynamic_cast<ui::ScrollView*>(&GetView());
  if (scroll_view_ == nullptr) throw InvalidOperationError("the entry screen's view is not a scroll view");
  const ui::Rect protocolFrame = protocol_->Frame();
  scroll_view_->SetContentSize({GetView().Frame().size.width, protocolFrame.origin.y + protocolFrame.size.height});
  navigation_bar_->SetLeftItems({cancel_});
  navigation_bar_->SetRightItems({save_});
  keyboard_show_ = ui::NotificationCenter::Default().AddObserver(
      ui::notification::kKeyboardWillShow, [this](const ui::Notification& n) { OnKeyboardWillShow(n); });
  keyboard_hide_ = ui::NotificationCenter::Default().AddObserver(ui::notification::kKeyboardWillHide,
                                                                 [this](const ui::Notification&) { OnKeyboardWillHide(); });
  // Taken before the first validation can turn the port red. The address field is set back to this
  // same colour.
  normal_color_ = port_->TextColor();
  error_color_ = kErrorColor;
  name_->SetPlaceholder(std::string(text::kNamePlaceholder));
  address_->SetPlaceholder(std::string(text::kAddressPlaceholder));
  port_->SetPlaceholder(std::string(text::kPortPlaceholder));
  AttachField(*name_);
  AttachField(*address_);
  AttachField(*port_);
  name_->SetDelegate(this);
  address_->SetDelegate(this);
  // The port has the numeric filter as its delegate instead of this screen, so its Return key is
  // passed on to ShouldReturn through this callback.
  numeric_.ReturnPressed = [this](ui::TextField& field) { return ShouldReturn(field); };
  port_->SetDelegate(&numeric_);
  if (EditExisting) {
    // An index that no longer names an entry leaves the fields empty rather than failing.
    if (auto entry = consoles_.TryGetAt(EntryIndex)) {
      name_->SetText(entry->Name);
      FillFromUrl(entry->Url);
    }
  } else {
    protocol_->SetSelectedIndex(0);
    port_->SetText(std::string(text::kPortTextA));
  }
  // Sets the first state of the Save button, for a new entry as well as a loaded one.
  ValidateInput();
  // Comes last because SaveAction reads the filled fields and changes the navigation buttons.
  if (ProbeOnOpen) SaveAction();
}

// Keeps active_field_ pointing at the field being edited, which OnKeyboardWillShow needs to work
// out how far to move the view.
void WebConsoleModifyEntryView::AttachField(ui::TextField& field) {
  field.AddAction(ui::ControlEvent::EditingChanged, [this](ui::Control&) { ValidateInput(); });
  field.AddAction(ui::ControlEvent::EditingDidBegin, [this](ui::Control& c) {
    active_field_ = dynamic_cast<ui::TextField*>(&c);
  });
  field.AddAction(ui::ControlEvent::EditingDidEnd, [this](ui::Control&) { active_field_ = nullptr; });
}

void WebConsoleModifyEntryView::ViewDidDisappear(bool animated) {
  ViewController::ViewDidDisappear(animated);
  Closed.Raise(NoArgs{});
}

// Return walks from name to address to port, and on the port it closes the keyboard.
bool WebConsoleModifyEntryView::ShouldReturn(ui::TextField& field) {
  if (&field == name_.get()) address_->BecomeFirstResponder();
  else if (&field == address_.get()) port_->BecomeFirstResponder();
  else field.ResignFirstResponder();
  return true;
}

// Colours only port and address; a problem with other input shows just through the disabled Save
// button.
void WebConsoleModifyEntryView::ValidateInput() {
  const WebConsoleFieldCheck check = WebConsoleFormPresenter::Check(Fields());
  port_->SetTextColor(check.portWrong ? error_color_ : normal_color_);
  address_->SetTextColor(check.addressWrong ? error_color_ : normal_color_);
  save_->SetEnabled(check.CanSave());
}

WebConsoleFormFields WebConsoleModifyEntryView::Fields() const {
  return {name_->Text(),
          protocol_->SelectedIndex() == 0 ? WebConsoleFormPresenter::kSecureScheme : WebConsoleFormPresenter::kPlainScheme,
          address_->Text(), port_->Text()};
}

std::string WebConsoleModifyEntryView::BuildConsoleUrl() const { return WebConsoleFormPresenter::ConsoleUrl(Fields()); }

// Splits a saved URL back into the inputs. With "https" and port 8443 it selects segment 0 and
// shows "8443"; with no port, which reads as a negative number, it shows "443", or "80" for
// "http". Text that does not parse leaves the inputs as they were.
void WebConsoleModifyEntryView::FillFromUrl(const std::string& url) {
  const auto parsed = HttpUrl::Parse(url);
  if (!parsed) {
    ShellLog().Info(log_module::kApp, "Saved web console address is no URL: {0}", url);
    return;
  }
  const bool segmentA = parsed->scheme == text::kSchemeA;
  protocol_->SetSelectedIndex(segmentA ? 0 : 1);
  if (parsed->port >= 0) {
    port_->SetText(std::to_string(parsed->port));
  } else {
    port_->SetText(std::string(segmentA ? text::kPortTextA
                                        : (parsed->scheme == text::kSchemeB ? text::kPortTextB : std::string_view())));
  }
  address_->SetText(parsed->host);
}

// Replaces whatever port was typed: 8443 becomes "80" on a switch to segment 1. The check is run
// by hand, as AttachField covers only the text fields.
void WebConsoleModifyEntryView::ProtocolChangedAction() {
  port_->SetText(std::string(protocol_->SelectedIndex() == 0 ? text::kPortTextA : text::kPortTextB));
  ValidateInput();
}

// Enabling also enables Save whatever the fields hold, so a call with true must be followed by
// ValidateInput.
void WebConsoleModifyEntryView::SetInputsEnabled(bool enabled) {
  name_->SetEnabled(enabled);
  address_->SetEnabled(enabled);
  port_->SetEnabled(enabled);
  protocol_->SetEnabled(enabled);
  save_->SetEnabled(enabled);
}

// Compares by address: the stop button shows Stop, and anything else shows Cancel.
void WebConsoleModifyEntryView::ShowNavigationButton(ui::BarButtonItem& left) {
  navigation_bar_->SetLeftItems({&left == stop_.get() ? stop_ : cancel_});
}

// Locks the form first, so each early return has to unlock it, validate again and bring Cancel
// back. On the normal path OnProbeCompleted does this.
void WebConsoleModifyEntryView::SaveAction() {
  SetInputsEnabled(false);
  ShowNavigationButton(*stop_);
  const std::string url = BuildConsoleUrl();
  const int index = consoles_.IndexOfUrl(url);
  // An edited entry may keep its own URL. Editing entry 2 without changing the address finds index
  // 2 and passes, while finding index 0 means another entry has it.
  if (index != -1 && !(EditExisting && index == EntryIndex)) {
    ShowAlert(std::string(text::kDuplicateUrl));
    SetInputsEnabled(true);
    ValidateInput();
    ShowNavigationButton(*cancel_);
    return;
  }
  // Adding under the name of another saved console would overwrite it.
  if (!EditExisting) {
    if (consoles_.TryGetByName(name_->Text()).has_value()) {
      ShowAlert(std::string(text::kDuplicateName));
      SetInputsEnabled(true);
      ValidateInput();
      ShowNavigationButton(*cancel_);
      return;
    }
  }
  busy_ = std::make_shared<BusyViewController>();
  GetView().AddSubview(busy_->ViewPtr());
  busy_->SetSubheader(std::string(text::kProbeBusyTitle));
  busy_->SetProgressText("");
  busy_->SetExtraInfo("");
  busy_->ShowBusy();
  // Set before Start, so that a completion raised during Start would still leave it false.
  validating_ = true;
  // Ends the subscription to an earlier validator before that validator is replaced.
  validator_completed_.Close();
  validator_ = std::make_unique<WebConsoleValidator>(url);
  validator_->SetPrompts(&prompts_);
  validator_completed_ =
      validator_->Completed.Subscribe([this](const WebConsoleValidationEventArgs& a) { OnProbeCompleted(a); });
  validator_->Start();
}

// Undoes everything SaveAction set up before it looks at the status, so each outcome leaves a
// usable form. An open question is dropped too, since the probe it belongs to is over.
void WebConsoleModifyEntryView::OnProbeCompleted(const WebConsoleValidationEventArgs& result) {
  validating_ = false;
  DropPrompt();
  ShowNavigationButton(*cancel_);
  SetInputsEnabled(true);
  ValidateInput();
  if (busy_) {
    busy_->HideBusy();
    busy_->GetView().RemoveFromSuperview();
    busy_.reset();
  }
  switch (result.Status) {
    case WebConsoleValidationStatus::Cancelled:
      // A probe that was cancelled ends without a message, and the form stays open for more
      // editing.
      return;
    case WebConsoleValidationStatus::Valid:
      OnValidationResult(result.Version);
      return;
    case WebConsoleValidationStatus::Error:
      ShowAlert(fmt::format(fmt::runtime(std::string(text::kProbeErrorFormat)), result.Message));
      return;
    default:
      ShowAlert(std::string(text::kNotAConsole));
      return;
  }
}

// Builds the URL again from the inputs. They were locked during the probe and are read in the same
// call that unlocks them, so this is the URL that was probed.
void WebConsoleModifyEntryView::OnValidationResult(const std::string& version) {
  const std::string url = BuildConsoleUrl();
  if (EditExisting) consoles_.UpdateAt(EntryIndex, name_->Text(), url, version);
  else consoles_.AddOrUpdate(name_->Text(), url, version);
  EntrySaved.Raise(NoArgs{});
  Dismiss();
}

// Keeps at most one question open: an earlier one is dropped without an answer before the new one
// is shown.
void WebConsoleModifyEntryView::ShowPrompt(std::shared_ptr<KorviAlertView> alert,
                                           std::function<void(KorviAlertView&, int32_t)> answer) {
  DropPrompt();
  prompt_ = std::move(alert);
  prompt_dismissed_ = prompt_->Dismissed.Subscribe([this, answer = std::move(answer)](int32_t button) {
    auto alert = std::move(prompt_);
    prompt_dismissed_.Close();
    // The answer runs after the alert's own dismissal has finished.
    ui::MainLoop::Require().Post([alert, answer, button] {
      alert->RemoveFromSuperview();
      answer(*alert, button);
    });
  });
  prompt_->Show();
}

// The subscription is closed before the alert is dismissed, so button 0 here is not taken for the
// user's refusal and the answer callback does not run.
void WebConsoleModifyEntryView::DropPrompt() {
  prompt_dismissed_.Close();
  if (auto alert = std::move(prompt_)) alert->DismissWithButtonIndex(0);
}

void WebConsoleModifyEntryView::Prompts::AskTrust(const std::string& host, int32_t port,
                                                  std::function<void(bool)> answer) {
  owner_->ShowPrompt(std::make_shared<KorviAlertView>(
                         std::string(webview_text::kCertificateTitle),
                         fmt::format(fmt::runtime(std::string(webview_text::kRecoverableCertificateFormat)), host, port),
                         std::string(webview_text::kCancelTitle),
                         std::vector<std::string>{webview_text::kAcceptTitle}, kAlertStylePlain, owner_),
                     [answer = std::move(answer)](KorviAlertView&, int32_t button) { answer(button != 0); });
}

void WebConsoleModifyEntryView::Prompts::AskCredential(
    const std::string& url, const std::optional<std::string>& prefill,
    std::function<void(std::optional<UrlCredential>, bool keep)> answer) {
  auto alert = std::make_shared<KorviAlertView>(
      std::string(webview_text::kSignInTitle), fmt::format(fmt::runtime(std::string(webview_text::kSignInFormat)), url),
      std::string(webview_text::kCancelTitle), std::vector<std::string>{webview_text::kDismissTitle},
      kAlertStyleCredentials, owner_);
  if (prefill) alert->SetUserName(*prefill);
  owner_->ShowPrompt(std::move(alert), [answer = std::move(answer)](KorviAlertView& alert, int32_t button) {
    std::string user = alert.UserName();
    const auto first = user.find_first_not_of(" \t");
    // Trims spaces and tabs at both ends. For two spaces, "ann" and one space, first is 2 and the
    // last kept index is 4, giving length 3. The password is passed on untrimmed.
    user = first == std::string::npos ? std::string() : user.substr(first, user.find_last_not_of(" \t") - first + 1);
    // A blank user name counts as Cancel, and nothing is kept.
    if (button == 0 || user.empty()) return answer(std::nullopt, false);
    answer(UrlCredential{user, alert.Password(), CredentialPersistence::ForSession}, alert.OptionOn());
  });
}

void WebConsoleModifyEntryView::ShowAlert(const std::string& message) {
  auto alert = std::make_shared<KorviAlertView>(std::string(text::kAlertTitle), message,
                                                std::string(text::kAlertDismiss), std::nullopt, kAlertStylePlain, this);
  // The handler holds the alert until it is closed; the screen keeps none.
  auto held = std::make_shared<Subscription>();
  // It is let go on a later turn of the main loop, after its own dismissal
  // call has returned.
  *held = alert->Dismissed.Subscribe([alert, held](int32_t) {
    alert->RemoveFromSuperview();
    ui::MainLoop::Require().Post([alert, held] { held->Close(); });
  });
  alert->Show();
}

// During a probe this only asks the validator to stop; resetting the form is left to
// OnProbeCompleted, and the screen stays open. Otherwise it closes the screen.
void WebConsoleModifyEntryView::CancelAction() {
  if (validating_) {
    if (validator_) validator_->Cancel();
    return;
  }
  Dismiss();
}

// When the screen was not presented itself but sits in a navigation controller, that controller is
// the one to dismiss. Without a presenter nothing happens.
void WebConsoleModifyEntryView::Dismiss() {
  ui::ViewController* presented = this;
  if (Presenting() == nullptr && GetNavigationController() != nullptr) presented = GetNavigationController();
  if (presented->Presenting() != nullptr) presented->Presenting()->DismissPresented(true);
}

void WebConsoleModifyEntryView::OnKeyboardWillShow(const ui::Notification& n) {
  const auto keyboard = n.Info<ui::Rect>(ui::notification::kKeyboardFrameEndKey);
  if (!keyboard || active_field_ == nullptr) return;
  // The frame is taken when the keyboard comes, since presenting the screen may
  // have resized it after it loaded.
  if (!shifted_) unshifted_frame_ = GetView().Frame();
  shifted_ = true;
  const ui::Rect field = active_field_->Frame();
  // A field at y 210 with height 31 ends at 241. A keyboard starting at 220 gives an overlap of
  // 21, so the view moves up by 21; one starting at 264 gives -23, which is cut to 0.
  const double overlap = field.origin.y + field.size.height - keyboard->origin.y;
  keyboard_offset_ = std::max(0.0, overlap);
  // Starts from the unshifted frame each time, so repeated notifications do not add up their
  // offsets.
  ui::Rect shifted = unshifted_frame_;
  shifted.origin.y -= keyboard_offset_;
  GetView().SetFrame(shifted);
}

// Restores the frame only if it was shifted, since otherwise the stored one may never have been
// set.
void WebConsoleModifyEntryView::OnKeyboardWillHide() {
  if (shifted_) GetView().SetFrame(unshifted_frame_);
  shifted_ = false;
  keyboard_offset_ = 0;
}

}  // namespace korvi
