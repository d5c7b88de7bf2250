/*
 * Builds a modal alert from a dimming scroll view and one box, and reports how it was closed
 * through Dismissed. The constructor makes the fixed parts and passes title, message and buttons
 * through the setters, which rebuild their views; LayoutSubviews then stacks whatever exists and
 * sizes the box. Button taps and the return key in the password field both end in
 * DismissWithButtonIndex. The last keyboard frame is stored, because the bottom inset depends on
 * it and on where the box was placed. A list of weak references records which alerts are up
 * without keeping them alive.
 */
#include "CommonControls/alert/KorviAlertView.h"

#include <algorithm>

#include "CommonControls/alert/AlertAppearance.h"
#include "foundation/core/KorviError.h"
#include "platform/ui/NavigationController.h"

namespace korvi {

namespace look = alert_appearance;

namespace {

// Alerts shown and not yet dismissed; main thread only, like the alerts.
std::vector<std::weak_ptr<KorviAlertView>>& Shown() {
  static std::vector<std::weak_ptr<KorviAlertView>> shown;
  return shown;
}

// Besides the given alert, drops entries whose alert has died. With nullptr only the dead ones go,
// since a live entry never equals null.
void ForgetShown(const KorviAlertView* alert) {
  auto& shown = Shown();
  std::erase_if(shown, [alert](const std::weak_ptr<KorviAlertView>& entry) {
    const auto held = entry.lock();
    return !held || held.get() == alert;
  });
}

}  // namespace

KorviAlertView::KorviAlertView(std::optional<std::string> title, std::optional<std::string> message,
                               std::optional<std::string> cancel_button_title,
                               std::optional<std::vector<std::string>> other_button_titles, int32_t style,
                               ui::ViewController* parent)
    : parent_(parent) {
  if (!parent_) throw InvalidArgumentError("an alert needs the controller it is shown over");
  dark_ = parent_->InterfaceStyle() == ui::UserInterfaceStyle::Dark;

  // The observers hold a bare this, so the subscriptions must not outlive the alert. They run from
  // construction on, so a keyboard that rises before Show is already known at the first layout.
  auto& center = ui::NotificationCenter::Default();
  keyboard_shown_ =
      center.AddObserver(ui::notification::kKeyboardWillShow, [this](const ui::Notification& n) { OnKeyboardShown(n); });
  keyboard_hidden_ =
      center.AddObserver(ui::notification::kKeyboardWillHide, [this](const ui::Notification&) { OnKeyboardHidden(); });
  // The interface turned: the box is placed again for the new size.
  rotated_ = center.AddObserver(ui::notification::kStatusBarOrientationDidChange, [this](const ui::Notification&) {
    // Layout is forced now because AdjustForKeyboard measures from the box's frame, and after the
    // first layout LayoutSubviews no longer adjusts the inset itself.
    SetNeedsLayout();
    LayoutIfNeeded();
    AdjustForKeyboard();
  });

  SetBackgroundColor({0, 0, 0, look::kDimmingAlpha});
  SetBounces(false);

  box_ = std::make_shared<ui::View>(ui::Rect(0, 0, kBoxWidth, 0));
  box_->Layer().corner_radius = kBoxCornerRadius;
  box_->SetBackgroundColor(look::BoxColor(dark_));
  AddSubview(box_);

  auto make_field = [&](const char* placeholder, int return_key) {
    auto field = std::make_shared<ui::TextField>();
    field->SetHidden(true);
    field->SetPlaceholder(placeholder);
    field->SetBackgroundColor(look::FieldColor(dark_));
    field->SetBorder(ui::BorderStyle::RoundedRect);
    field->Traits().return_key = return_key;
    field->SetDelegate(this);
    box_->AddSubview(field);
    return field;
  };
  user_name_field_ = make_field(look::kUserNamePlaceholder, 4);  // next
  user_name_field_->Traits().autocapitalization = 0;
  user_name_field_->Traits().autocorrection = 1;
  password_field_ = make_field(look::kPasswordPlaceholder, 1);  // go
  password_field_->SetSecureTextEntry(true);

  option_switch_ = std::make_shared<ui::Switch>();
  option_switch_->SetHidden(true);
  box_->AddSubview(option_switch_);
  option_caption_ = std::make_shared<ui::Label>();
  option_caption_->SetHidden(true);
  option_caption_->SetTextColor(look::TextColor(dark_));
  box_->AddSubview(option_caption_);

  // The setters come last: they add to box_, and SetStyle may move the focus between the fields,
  // so all of those must exist.
  SetTitle(std::move(title));
  SetMessage(std::move(message));
  SetCancelButtonTitle(std::move(cancel_button_title));
  SetOtherButtonTitles(std::move(other_button_titles));
  SetStyle(style);
  first_layout_ = true;
}

// The fields are shared and may outlive the alert, yet they point back to it as their delegate;
// that link and the observers are cut first.
KorviAlertView::~KorviAlertView() {
  keyboard_shown_.Close();
  keyboard_hidden_.Close();
  rotated_.Close();
  user_name_field_->SetDelegate(nullptr);
  password_field_->SetDelegate(nullptr);
}

namespace {

std::shared_ptr<ui::Label> MakeLabel(const std::string& text, int lines, ui::Font font, bool dark) {
  auto label = std::make_shared<ui::Label>();
  label->SetText(text);
  label->SetNumberOfLines(lines);
  label->SetAlignment(ui::TextAlignment::Center);
  label->SetBackgroundColor(look::LabelBackground());
  label->SetTextColor(look::TextColor(dark));
  label->SetFont(std::move(font));
  return label;
}

}  // namespace

// Replaces the label instead of editing it. An empty string is not a missing title: it still gets
// a label, and its Spacing in the layout.
void KorviAlertView::SetTitle(std::optional<std::string> title) {
  title_ = std::move(title);
  if (title_label_) {
    title_label_->RemoveFromSuperview();
    title_label_.reset();
  }
  if (!title_) return;
  title_label_ = MakeLabel(*title_, kTitleLines, look::TitleFont(), dark_);
  box_->AddSubview(title_label_);
  SetNeedsLayout();
}

void KorviAlertView::SetMessage(std::optional<std::string> message) {
  message_ = std::move(message);
  if (message_label_) {
    message_label_->RemoveFromSuperview();
    message_label_.reset();
  }
  if (!message_) return;
  message_label_ = MakeLabel(*message_, kMessageLines, look::MessageFont(), dark_);
  box_->AddSubview(message_label_);
  SetNeedsLayout();
}

std::shared_ptr<ui::Button> KorviAlertView::MakeButton(const std::string& title, int32_t index) {
  auto button = std::make_shared<ui::Button>(ui::ButtonType::System);
  button->SetTitle(title, ui::ControlState::Normal);
  button->SetTag(index);
  button->AddAction(ui::ControlEvent::TouchUpInside, [this](ui::Control& c) { DismissWithButtonIndex(c.Tag()); });
  box_->AddSubview(button);
  return button;
}

void KorviAlertView::SetCancelButtonTitle(std::optional<std::string> title) {
  cancel_title_ = std::move(title);
  if (cancel_button_) {
    cancel_button_->RemoveFromSuperview();
    cancel_button_.reset();
  }
  if (cancel_title_) cancel_button_ = MakeButton(*cancel_title_, 0);
  SetNeedsLayout();
}

// Index 0 stays reserved for cancel even without a cancel button: "Yes" and "No" alone still
// report 1 and 2.
void KorviAlertView::SetOtherButtonTitles(std::optional<std::vector<std::string>> titles) {
  other_titles_ = std::move(titles);
  for (auto& b : other_buttons_) b->RemoveFromSuperview();
  other_buttons_.clear();
  if (other_titles_)
    for (std::size_t i = 0; i < other_titles_->size(); ++i)
      other_buttons_.push_back(MakeButton((*other_titles_)[i], static_cast<int32_t>(i + 1)));
  SetNeedsLayout();
}

void KorviAlertView::SetUserName(std::string name) {
  user_name_field_->SetText(std::move(name));
  ApplyFocusRule();
}

void KorviAlertView::SetPassword(std::string password) {
  password_field_->SetText(std::move(password));
  ApplyFocusRule();
}

void KorviAlertView::SetStyle(int32_t style) {
  style_ = style;
  SetNeedsLayout();
  ApplyFocusRule();
}

// Acts in the credentials style only: an empty user name takes the focus, otherwise the password
// field does, whatever it holds. It does not wait for Show, so constructing such an alert already
// claims the focus.
void KorviAlertView::ApplyFocusRule() {
  if (style_ != kAlertStyleCredentials || !user_name_field_) return;
  if (user_name_field_->Text().empty()) {
    password_field_->ResignFirstResponder();
    user_name_field_->BecomeFirstResponder();
  } else if (password_field_) {
    user_name_field_->ResignFirstResponder();
    password_field_->BecomeFirstResponder();
  }
}

void KorviAlertView::Show() {
  dismissed_ = false;
  parent_->GetView().AddSubview(shared_from_this());
  // Removing first means a second Show moves the alert to the end of the list instead of listing
  // it twice.
  ForgetShown(this);
  Shown().push_back(std::static_pointer_cast<KorviAlertView>(shared_from_this()));
  if (ui::NavigationController* nav = parent_->GetNavigationController())
    nav->Bar().SetUserInteractionEnabled(false);
}

void KorviAlertView::DismissWithButtonIndex(int32_t index) {
  // A second tap that arrives before the alert is gone must not report again.
  if (dismissed_) return;
  // Set before Raise, so a handler that dismisses again returns at the check above.
  dismissed_ = true;
  // Keep the alert alive through its own event even if the parent held the last reference.
  std::shared_ptr<View> keep = weak_from_this().lock();
  ForgetShown(this);
  RemoveFromSuperview();
  if (ui::NavigationController* nav = parent_->GetNavigationController()) nav->Bar().SetUserInteractionEnabled(true);
  // Raised last, with the alert detached and the bar unlocked: a handler may call Show again, and
  // nothing after this line undoes it.
  Dismissed.Raise(index);
}

std::vector<std::shared_ptr<KorviAlertView>> KorviAlertView::ShownAlerts() {
  ForgetShown(nullptr);
  std::vector<std::shared_ptr<KorviAlertView>> alerts;
  for (const auto& entry : Shown()) {
    auto alert = entry.lock();
    // An alert can also lose its superview without a dismissal; it is then still listed, but
    // skipped here.
    if (alert && !alert->dismissed_ && alert->Superview() != nullptr) alerts.push_back(std::move(alert));
  }
  return alerts;
}

void KorviAlertView::LayoutSubviews() {
  if (View* super = Superview()) {
    const ui::Rect full = super->Bounds();
    if (Frame() != full) SetFrame(full);
  }
  double y = TopMargin;

  // A missing label takes neither height nor Spacing. The measured height decides where the next
  // row starts: a 20-point title at 10 puts the message at 40.
  auto place_text = [&](ui::Label* label, ui::Size limit) {
    if (!label) return;
    label->SetFrame({kContentX, y, kContentWidth, 0});
    const ui::Size measured = ui::MeasureText(label->Text(), label->GetFont(), limit);
    label->SetFrame({kContentX, y, kContentWidth, measured.height});
    y += measured.height + Spacing;
  };
  place_text(title_label_.get(), kTitleLimit);
  place_text(message_label_.get(), kMessageLimit);

  if (style_ == kAlertStylePlain) {
    user_name_field_->SetHidden(true);
    password_field_->SetHidden(true);
  } else if (style_ == kAlertStyleCredentials) {
    user_name_field_->SetFrame({kContentX, y, kContentWidth, kRowHeight});
    user_name_field_->SetHidden(false);
    y += kRowHeight;
    password_field_->SetFrame({kContentX, y, kContentWidth, kRowHeight});
    password_field_->SetHidden(false);
    y += kRowHeight + Spacing;
  }

  option_switch_->SetHidden(true);
  option_caption_->SetHidden(true);
  if (!option_caption_->Text().empty()) {
    // The switch keeps its own width and the caption takes the rest: beside a 50-point switch it
    // starts at 70, is 220 wide and ends at 290, the content's right edge.
    const double switch_width = option_switch_->Frame().Width();
    option_switch_->SetFrame({kContentX, y, switch_width, kRowHeight});
    option_caption_->SetFrame({kContentX + switch_width + 10, y, kContentWidth - switch_width - 10, kRowHeight});
    option_switch_->SetHidden(false);
    option_caption_->SetHidden(false);
    y += kRowHeight + Spacing;
  }

  // Cancel and one other button share a row; any other set is stacked full
  // width with no gaps. An alert without a cancel button stacks the buttons
  // it has.
  if (cancel_button_ && other_buttons_.size() == 1) {
    cancel_button_->SetFrame({kContentX, y, kHalfButtonWidth, kRowHeight});
    other_buttons_[0]->SetFrame({kSecondHalfX, y, kHalfButtonWidth, kRowHeight});
    y += kRowHeight;
  } else {
    if (cancel_button_) {
      cancel_button_->SetFrame({kContentX, y, kContentWidth, kRowHeight});
      y += kRowHeight;
    }
    for (auto& b : other_buttons_) {
      b->SetFrame({kContentX, y, kContentWidth, kRowHeight});
      y += kRowHeight;
    }
  }

  const ui::Rect bounds = Frame();
  const double x = bounds.Width() / 2 - kBoxWidth / 2;
  // Aims at a third of the height but never above the top. In a 600-point alert y = 40 gives 200 -
  // 20 = 180; y = 500 would give -50 and becomes 0, so a tall box still starts on screen.
  const double top = std::max(0.0, bounds.Height() / 3 - y / 2);
  box_->SetFrame({x, top, kBoxWidth, y + TopMargin});
  SetContentSize(box_->Frame().size);

  // The inset needs the box's frame, so the first one is set here; later changes come from the
  // keyboard and rotation handlers.
  if (first_layout_) {
    AdjustForKeyboard();
    first_layout_ = false;
  }
}

// Keeps the space under the box as the inset while the keyboard fits into it. A box ending at 230
// in a 600-point alert leaves 370: a 300-point keyboard keeps 370, a 400-point one gives 400 + 30
// = 430.
void KorviAlertView::AdjustForKeyboard() {
  const ui::Rect box = box_->Frame();
  const double free = Frame().Height() - (box.Y() + box.Height());
  double bottom = free;
  if (keyboard_frame_.Height() > free && Superview()) {
    const ui::Rect in_super = Superview()->ConvertRectFrom(keyboard_frame_, nullptr);
    const ui::Rect in_alert = ConvertRectFrom(in_super, Superview());
    bottom = in_alert.Height() + (in_alert.Height() - free);
  }
  const ui::EdgeInsets insets{0, 0, bottom, 0};
  SetContentInset(insets);
  SetScrollIndicatorInsets(insets);
}

void KorviAlertView::OnKeyboardShown(const ui::Notification& n) {
  keyboard_frame_ = n.Info<ui::Rect>(ui::notification::kKeyboardFrameEndKey).value_or(ui::Rect{});
  SetNeedsLayout();
  AdjustForKeyboard();
}

void KorviAlertView::OnKeyboardHidden() {
  keyboard_frame_ = {};
  AdjustForKeyboard();
}

// Return in the user name field only moves on. In the password field it acts as the first other
// button, through that button's tag, and does nothing if there is none: cancel is never chosen for
// the user.
bool KorviAlertView::ShouldReturn(ui::TextField& field) {
  if (&field == user_name_field_.get()) {
    password_field_->BecomeFirstResponder();
  } else if (&field == password_field_.get() && !other_buttons_.empty()) {
    DismissWithButtonIndex(other_buttons_.front()->Tag());
  }
  return true;
}

}  // namespace korvi
