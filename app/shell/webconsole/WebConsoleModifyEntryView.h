// The form in which the user adds a web console or edits a saved one: name,
// protocol (two segments), address and port. It checks the input as the user
// types (the field check and URL shared with WebConsoleFormPresenter), probes
// the URL it builds with WebConsoleValidator and, when the URL
// answers as a console, saves the entry with the reported version.
// Its view comes from the interface file kInterfaceName. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/shell/helpers/TextFieldDelegateRestrictToNumeric.h"
#include "app/shell/webconsole/WebConsoleFormPresenter.h"
#include "app/shell/webconsole/WebConsoleList.h"
#include "app/shell/webconsole/WebConsoleValidator.h"
#include "foundation/core/Event.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ValueControls.h"
#include "platform/ui/ViewController.h"

namespace korvi {

class BusyViewController;
class KorviAlertView;

class WebConsoleModifyEntryView : public ui::ViewController, private ui::ITextFieldDelegate {
 public:
  static constexpr const char* kInterfaceName = "WebConsoleModifyEntryView";
  // The error colour of a port or address that does not pass.
  static constexpr ui::Color kErrorColor{0.8, 0.0, 0.0, 1.0};

  WebConsoleModifyEntryView();
  ~WebConsoleModifyEntryView() override;

  Event<NoArgs> EntrySaved;
  Event<NoArgs> Closed;

  // Settable before the view loads.
  bool EditExisting = false;
  bool ProbeOnOpen = false;
  int32_t EntryIndex = 0;

  WebConsoleList& Consoles() { return consoles_; }
  bool Validating() const { return validating_; }
  WebConsoleValidator* Validator() const { return validator_.get(); }
  double KeyboardOffset() const { return keyboard_offset_; }
  ui::Color NormalColor() const { return normal_color_; }
  ui::Color ErrorColor() const { return error_color_; }
  ui::TextField* ActiveField() const { return active_field_; }
  bool DisablesAutomaticKeyboardDismissal() const { return false; }

  // Outlets, set by the interface file; null once released.
  ui::TextField* AddressEntry() const { return address_.get(); }
  ui::TextField* NameEntry() const { return name_.get(); }
  ui::TextField* PortEntry() const { return port_.get(); }
  ui::SegmentedControl* ProtocolEntry() const { return protocol_.get(); }
  ui::BarButtonItem* SaveButton() const { return save_.get(); }
  ui::BarButtonItem* CancelButton() const { return cancel_.get(); }
  ui::BarButtonItem* StopButton() const { return stop_.get(); }
  ui::NavigationBar* NavigationBar() const { return navigation_bar_.get(); }
  void ReleaseOutlets();

  std::string BuildConsoleUrl() const;
  void FillFromUrl(const std::string& url);
  void ValidateInput();
  void OnValidationResult(const std::string& version);
  void ShowAlert(const std::string& message);
  // The probe's question open now, if any (tests and the screens around it).
  KorviAlertView* CurrentPrompt() const { return prompt_.get(); }

  // Actions.
  void SaveAction();
  void CancelAction();
  void ProtocolChangedAction();

  void ViewDidLoad() override;
  void ViewDidDisappear(bool animated) override;

 private:
  friend struct WebConsoleModifyEntryInterface;
  bool ShouldReturn(ui::TextField& field) override;
  // The inputs as the shared field check and URL read them.
  WebConsoleFormFields Fields() const;
  void AttachField(ui::TextField& field);
  void SetInputsEnabled(bool enabled);
  void ShowNavigationButton(ui::BarButtonItem& left);
  void OnProbeCompleted(const WebConsoleValidationEventArgs& result);
  // Shows a question of the probe; its answer goes to answer with the alert.
  void ShowPrompt(std::shared_ptr<KorviAlertView> alert, std::function<void(KorviAlertView&, int32_t)> answer);
  void DropPrompt();

  // The probe's questions, asked with the web-console view's own prompts.
  class Prompts final : public IWebConsoleProbePrompts {
   public:
    explicit Prompts(WebConsoleModifyEntryView& owner) : owner_(&owner) {}
    void AskTrust(const std::string& host, int32_t port, std::function<void(bool)> answer) override;
    void AskCredential(const std::string& url, const std::optional<std::string>& prefill,
                       std::function<void(std::optional<UrlCredential>, bool keep)> answer) override;

   private:
    WebConsoleModifyEntryView* owner_;
  };
  void OnKeyboardWillShow(const ui::Notification& n);
  void OnKeyboardWillHide();
  void Dismiss();

  WebConsoleList consoles_;
  ui::Color normal_color_;
  ui::Color error_color_ = kErrorColor;
  ui::ScrollView* scroll_view_ = nullptr;
  ui::Rect unshifted_frame_;
  bool shifted_ = false;
  ui::TextField* active_field_ = nullptr;
  std::unique_ptr<WebConsoleValidator> validator_;
  Subscription validator_completed_;
  std::shared_ptr<BusyViewController> busy_;
  Prompts prompts_{*this};
  std::shared_ptr<KorviAlertView> prompt_;
  Subscription prompt_dismissed_;
  bool validating_ = false;
  double keyboard_offset_ = 0;
  TextFieldDelegateRestrictToNumeric numeric_;
  Subscription keyboard_show_;
  Subscription keyboard_hide_;
  Subscription port_observer_;

  std::shared_ptr<ui::TextField> address_;
  std::shared_ptr<ui::TextField> name_;
  std::shared_ptr<ui::TextField> port_;
  std::shared_ptr<ui::SegmentedControl> protocol_;
  std::shared_ptr<ui::BarButtonItem> save_;
  std::shared_ptr<ui::BarButtonItem> cancel_;
  std::shared_ptr<ui::BarButtonItem> stop_;
  std::shared_ptr<ui::NavigationBar> navigation_bar_;
};

}  // namespace korvi
