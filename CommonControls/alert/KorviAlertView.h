// The app's own modal alert: a scroll view that covers its parent
// controller's view and dims it, with a rounded 300-point box stacked from the
// top (title, message, optional user-name and password fields, an optional
// switch row, the buttons), kept reachable above the on-screen keyboard. It
// reports the button that closed it through Dismissed. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/Event.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ValueControls.h"
#include "platform/ui/ViewController.h"

namespace korvi {

// The alert's styles: 0 plain, 1 user name and password; other values show no fields.
enum : int32_t { kAlertStylePlain = 0, kAlertStyleCredentials = 1 };

class KorviAlertView : public ui::ScrollView, private ui::ITextFieldDelegate {
 public:
  // Points from the box's top to its first row, and between rows.
  static constexpr double TopMargin = 10.0;
  static constexpr double Spacing = 10.0;
  static constexpr double kContentX = 10;
  static constexpr double kContentWidth = 280;
  static constexpr double kBoxWidth = 300;
  static constexpr double kRowHeight = 30;
  static constexpr ui::Size kTitleLimit{280, 200};
  static constexpr ui::Size kMessageLimit{280, 500};
  static constexpr double kHalfButtonWidth = 140;
  static constexpr double kSecondHalfX = 150;
  static constexpr double kBoxCornerRadius = 8;
  static constexpr int kTitleLines = 2;
  static constexpr int kMessageLines = 8;

  // Create with std::make_shared. A missing title, message or cancel title
  // leaves that element out; parent must not be null and must outlive the
  // alert's showing.
  KorviAlertView(std::optional<std::string> title, std::optional<std::string> message,
                 std::optional<std::string> cancel_button_title,
                 std::optional<std::vector<std::string>> other_button_titles, int32_t style,
                 ui::ViewController* parent);
  ~KorviAlertView() override;

  // Raised with the index of the button that closed the alert: 0 cancel, i + 1
  // the other button i.
  Event<int32_t> Dismissed;

  const std::optional<std::string>& Title() const { return title_; }
  void SetTitle(std::optional<std::string> title);
  const std::optional<std::string>& Message() const { return message_; }
  void SetMessage(std::optional<std::string> message);
  const std::optional<std::string>& CancelButtonTitle() const { return cancel_title_; }
  void SetCancelButtonTitle(std::optional<std::string> title);
  const std::optional<std::vector<std::string>>& OtherButtonTitles() const { return other_titles_; }
  void SetOtherButtonTitles(std::optional<std::vector<std::string>> titles);
  std::string UserName() const { return user_name_field_->Text(); }
  void SetUserName(std::string name);
  std::string Password() const { return password_field_->Text(); }
  void SetPassword(std::string password);
  std::string OptionCaptionText() const { return option_caption_->Text(); }
  void SetOptionCaptionText(std::string caption) { option_caption_->SetText(std::move(caption)); }
  bool OptionOn() const { return option_switch_->On(); }
  void SetOptionOn(bool on) { option_switch_->SetOn(on); }
  int32_t Style() const { return style_; }
  void SetStyle(int32_t style);

  // Attaches the alert over the parent's view and locks the parent's
  // navigation bar.
  void Show();
  // Detaches the alert, unlocks the navigation bar and raises Dismissed with
  // index; after the first dismissal of a showing, later calls do nothing.
  void DismissWithButtonIndex(int32_t index);
  // The alerts shown now (shown, neither dismissed nor taken off their
  // parent's view since), in the order they were shown: a desktop front end
  // shows them in windows of their own.
  static std::vector<std::shared_ptr<KorviAlertView>> ShownAlerts();

  // The parts, for the screens that read them and for tests.
  ui::View& ContentBox() { return *box_; }
  ui::Label* TitleLabel() const { return title_label_.get(); }
  ui::Label* MessageLabel() const { return message_label_.get(); }
  ui::TextField& UserNameField() { return *user_name_field_; }
  ui::TextField& PasswordField() { return *password_field_; }
  ui::Button* CancelButton() const { return cancel_button_.get(); }
  const std::vector<std::shared_ptr<ui::Button>>& OtherButtons() const { return other_buttons_; }
  ui::Switch& OptionSwitch() { return *option_switch_; }
  ui::Label& OptionCaption() { return *option_caption_; }
  ui::ViewController* Parent() const { return parent_; }
  ui::Rect KeyboardFrame() const { return keyboard_frame_; }
  bool FirstLayout() const { return first_layout_; }

  void LayoutSubviews() override;

 private:
  bool ShouldReturn(ui::TextField& field) override;
  std::shared_ptr<ui::Button> MakeButton(const std::string& title, int32_t index);
  void ApplyFocusRule();
  void AdjustForKeyboard();
  void OnKeyboardShown(const ui::Notification& n);
  void OnKeyboardHidden();

  ui::ViewController* parent_;
  bool dark_;
  std::optional<std::string> title_;
  std::optional<std::string> message_;
  std::optional<std::string> cancel_title_;
  std::optional<std::vector<std::string>> other_titles_;
  int32_t style_ = kAlertStylePlain;
  ui::Rect keyboard_frame_;
  bool first_layout_ = true;
  bool dismissed_ = false;

  std::shared_ptr<ui::View> box_;
  std::shared_ptr<ui::Label> title_label_;
  std::shared_ptr<ui::Label> message_label_;
  std::shared_ptr<ui::TextField> user_name_field_;
  std::shared_ptr<ui::TextField> password_field_;
  std::shared_ptr<ui::Button> cancel_button_;
  std::shared_ptr<ui::Switch> option_switch_;
  std::shared_ptr<ui::Label> option_caption_;
  std::vector<std::shared_ptr<ui::Button>> other_buttons_;

  Subscription keyboard_shown_;
  Subscription keyboard_hidden_;
  Subscription rotated_;
};

}  // namespace korvi
