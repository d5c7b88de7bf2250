/*
 * Provides a small panel of latching mouse buttons and modifier keys for pointer input. Load
 * registers the builder once and asks the interface loader for the panel; Build creates the six
 * toggles and wires their taps, and AwakeFromInterface gives them their latched look. After that
 * the toggles themselves are the state: GetKeys and GetLatchedMouseButton read them, and the two
 * reset methods clear modifiers and mouse buttons separately.
 */
#include "app/frontend/keyboard/PointerPopupView.h"

#include <mutex>

#include "app/frontend/FrontendLog.h"
#include "platform/ui/InterfaceFiles.h"

namespace korvi {

namespace {

// The panel: the mouse buttons in the top row, the modifiers below.
constexpr double kKeySize = 48;
// Used between keys and also around the panel's edge.
constexpr double kGap = 8;

// The platform palette's colours for the modifier keys.
ui::Color ModifierOffColor() { return ui::Color::Gray(0.95); }
ui::Color ModifierOnColor() { return ui::Color::Rgb255(255, 204, 0); }
ui::Color MouseKeyColor() { return ui::Color::Gray(0.85); }

std::shared_ptr<ui::View> Build(ui::ViewController* owner) {
  auto panel = std::make_shared<PointerPopupView>();
  panel->Owner = owner;
  // Three keys with four gaps across, two keys with three gaps down: 3 * 48 + 4 * 8 = 176 by 2 *
  // 48 + 3 * 8 = 120.
  panel->SetFrame({0, 0, 3 * kKeySize + 4 * kGap, 2 * kKeySize + 3 * kGap});
  PointerPopupView* p = panel.get();
  const auto add = [&](int row, int column, const char* title, const char* image,
                       void (PointerPopupView::*action)(ui::Control&)) {
    auto key = std::make_shared<ToggleButton>();
    // Column 2 starts at 8 + 2 * 56 = 120 and ends at 168, which leaves one gap before the right
    // edge at 176.
    key->SetFrame({kGap + column * (kKeySize + kGap), kGap + row * (kKeySize + kGap), kKeySize, kKeySize});
    if (image) {
      key->SetBackgroundColor(MouseKeyColor());
      key->SetImage(ui::Image{std::string(image), {kKeySize, kKeySize}});
      key->SetImage(ui::Image{std::string(image) + "Pressed", {kKeySize, kKeySize}}, ui::ControlState::Highlighted);
    } else {
      key->SetTitle(title);
    }
    // Captures the plain pointer because the panel owns its keys; a shared_ptr here would form a
    // cycle that keeps the panel alive.
    key->AddAction(ui::ControlEvent::TouchUpInside, [p, action](ui::Control& c) { (p->*action)(c); });
    panel->AddSubview(key);
    return key;
  };
  panel->LeftButton = add(0, 0, nullptr, "MouseLeft", &PointerPopupView::LeftClick);
  panel->MiddleButton = add(0, 1, nullptr, "MouseMiddle", &PointerPopupView::MiddleClick);
  panel->RightButton = add(0, 2, nullptr, "MouseRight", &PointerPopupView::RightClick);
  panel->ShiftKey = add(1, 0, "Shift", nullptr, &PointerPopupView::ShiftToggleAction);
  panel->ControlKey = add(1, 1, "Ctrl", nullptr, &PointerPopupView::ControlToggleAction);
  panel->AltKey = add(1, 2, "Alt", nullptr, &PointerPopupView::AltToggleAction);
  return panel;
}

}  // namespace

std::shared_ptr<PointerPopupView> PointerPopupView::Load() {
  static std::once_flag once;
  // Registered a single time however often Load is called, even from several threads at once.
  std::call_once(once, [] { ui::InterfaceFiles::Register(kInterfaceName, &Build); });
  // The result is null if the loaded view is not a PointerPopupView.
  return std::dynamic_pointer_cast<PointerPopupView>(ui::InterfaceFiles::Load(kInterfaceName));
}

// Works on the key members, so they must be set before this runs; a key that is null is skipped.
void PointerPopupView::AwakeFromInterface() {
  ui::View::AwakeFromInterface();
  for (const auto& key : {LeftButton, MiddleButton, RightButton}) {
    if (!key) continue;
    // A latched button looks pressed: its pressed image is its on image.
    key->SetImage(key->GetImage(ui::ControlState::Highlighted), ToggleButton::kOnImageState);
    // The on colour equals the normal one, so only the image shows that a mouse button is latched.
    key->SetOnBackgroundColor(key->BackgroundColor());
  }
  for (const auto& key : {ShiftKey, ControlKey, AltKey}) {
    if (!key) continue;
    key->SetBackgroundColor(ModifierOffColor());
    key->SetOnBackgroundColor(ModifierOnColor());
  }
}

// Without a map there are no codes to give, so the result is empty even when keys are latched.
// Otherwise the order is Shift, Control, Alt, each as its right-hand key.
std::vector<KeyCode> PointerPopupView::GetKeys() {
  std::vector<KeyCode> keys;
  if (!map_) return keys;
  if (ShiftKey && ShiftKey->IsOn()) keys.push_back(map_->GetKeyCode(SpecialKey::RightShift));
  if (ControlKey && ControlKey->IsOn()) keys.push_back(map_->GetKeyCode(SpecialKey::RightControl));
  if (AltKey && AltKey->IsOn()) keys.push_back(map_->GetKeyCode(SpecialKey::RightAlt));
  return keys;
}

// Releases the modifiers only; a latched mouse button stays until ResetMouseButtons or another
// button's click.
void PointerPopupView::Reset() { ReleaseModifiersExcept(nullptr); }

// Gives one button at most; were several on, left would win over right and right over middle.
std::optional<int> PointerPopupView::GetLatchedMouseButton() const {
  if (LeftButton && LeftButton->IsOn()) return pointer_button::kLeft;
  if (RightButton && RightButton->IsOn()) return pointer_button::kRight;
  if (MiddleButton && MiddleButton->IsOn()) return pointer_button::kMiddle;
  return std::nullopt;
}

void PointerPopupView::ResetMouseButtons() { ReleaseMouseButtonsExcept(nullptr); }

// With a null keep no existing key matches, so all three are released.
void PointerPopupView::ReleaseMouseButtonsExcept(const ToggleButton* keep) {
  for (const auto& key : {LeftButton, MiddleButton, RightButton})
    if (key && key.get() != keep) key->SetIsOn(false);
}

void PointerPopupView::ReleaseModifiersExcept(const ToggleButton* keep) {
  for (const auto& key : {ShiftKey, ControlKey, AltKey})
    if (key && key.get() != keep) key->SetIsOn(false);
}

void PointerPopupView::LeftClick(ui::Control&) {
  FrontendLog().Debug(log_module::kApp, "pointer pop-up: left button");
  if (LeftButton) Clicked(*LeftButton);
}

void PointerPopupView::MiddleClick(ui::Control&) {
  FrontendLog().Debug(log_module::kApp, "pointer pop-up: middle button");
  if (MiddleButton) Clicked(*MiddleButton);
}

void PointerPopupView::RightClick(ui::Control&) {
  FrontendLog().Debug(log_module::kApp, "pointer pop-up: right button");
  if (RightButton) Clicked(*RightButton);
}

// A button that is off at this point leaves the others as they are.
void PointerPopupView::Clicked(ToggleButton& button) {
  // One button at a time is the user's choice for the next click.
  if (button.IsOn()) ReleaseMouseButtonsExcept(&button);
}

}  // namespace korvi
