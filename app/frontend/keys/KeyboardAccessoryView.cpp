/*
 * Builds the six-button bar and turns its taps into latches or a single Menu stroke. Load
 * registers the builder with the interface files and asks them for a bar; the builder points five
 * buttons at KeyPressAction and the sixth at CloseAction. A modifier tap flips a flag and repaints
 * its button, and nothing is sent at that moment: the stroke sender later reads the flags through
 * GetKeys and clears them through Reset. The Menu tap skips that path and writes to the controller
 * directly.
 */
#include "app/frontend/keys/KeyboardAccessoryView.h"

#include <mutex>

#include "app/frontend/keys/KeyStrokeSender.h"
#include "foundation/core/KorviError.h"
#include "platform/ui/InterfaceFiles.h"
#include "remotecontrol/input/InputController.h"

namespace korvi {

namespace {

// The bar: six buttons in a row, as the interface file lays them out.
constexpr double kBarHeight = 44;
constexpr double kButtonWidth = 56;
constexpr double kButtonHeight = 36;
constexpr double kButtonGap = 6;

std::shared_ptr<ui::View> Build(ui::ViewController*) {
  auto bar = std::make_shared<KeyboardAccessoryView>();
  // One gap before the first button and one after each: 6 * (56 + 6) + 6 = 378 wide.
  bar->SetFrame({0, 0, 6 * (kButtonWidth + kButtonGap) + kButtonGap, kBarHeight});
  bar->SetBackgroundColor(KeyboardAccessoryView::BarColor());
  double x = kButtonGap;
  // Places buttons from left to right by advancing x, so the calls below fix the order on screen:
  // they start at 6, 68, 130, 192, 254 and 316.
  const auto add = [&](const char* title, bool isClose) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    button->SetTitle(title);
    button->SetFrame({x, (kBarHeight - kButtonHeight) / 2, kButtonWidth, kButtonHeight});
    button->SetBackgroundColor(KeyboardAccessoryView::BarColor());
    x += kButtonWidth + kButtonGap;
    // The actions capture a plain pointer because the bar owns its buttons; a shared pointer held
    // in a button's action would close an ownership cycle. The bar must therefore be alive
    // whenever a button fires.
    KeyboardAccessoryView* view = bar.get();
    if (isClose)
      button->AddAction(ui::ControlEvent::TouchUpInside, [view](ui::Control& c) { view->CloseAction(c); });
    else
      button->AddAction(ui::ControlEvent::TouchUpInside, [view](ui::Control& c) { view->KeyPressAction(c); });
    bar->AddSubview(button);
    return button;
  };
  bar->ControlButton = add("Ctrl", false);
  bar->ShiftButton = add("Shift", false);
  bar->AltButton = add("Alt", false);
  bar->WindowsButton = add("Win", false);
  bar->MenuButton = add("Menu", false);
  add("Close", true);
  return bar;
}

}  // namespace

std::shared_ptr<KeyboardAccessoryView> KeyboardAccessoryView::Load() {
  static std::once_flag once;
  std::call_once(once, [] { ui::InterfaceFiles::Register(kInterfaceName, &Build); });
  // The result is null when the loaded view is not a KeyboardAccessoryView.
  return std::dynamic_pointer_cast<KeyboardAccessoryView>(ui::InterfaceFiles::Load(kInterfaceName));
}

void KeyboardAccessoryView::KeyPressAction(ui::Control& sender) {
  auto* button = dynamic_cast<ui::Button*>(&sender);
  if (!button) throw InvalidCastError("the accessory bar's key action needs a button");
  const auto toggle = [&](bool& latch) {
    latch = !latch;
    ShowLatch(*button, latch);
  };
  // Buttons are told apart by identity, not by title, so an outlet that was replaced after loading
  // also needs its own action.
  if (button == ControlButton.get()) {
    toggle(ControlLatched);
  } else if (button == ShiftButton.get()) {
    toggle(ShiftLatched);
  } else if (button == AltButton.get()) {
    toggle(AltLatched);
  } else if (button == WindowsButton.get()) {
    toggle(WindowsLatched);
  } else if (button == MenuButton.get()) {
    // The menu key goes out on its own: no modifiers, no latch changes.
    if (!controller_) return;
    const auto virtualKey = static_cast<uint8_t>(map_.GetVirtualKey(SpecialKey::Apps));
    const auto scanCode = static_cast<uint16_t>(map_.GetScanCode(SpecialKey::Apps));
    controller_->KeyDown(virtualKey, KeyStrokeSender::kKeyExtra, scanCode);
    controller_->KeyUp(virtualKey, KeyStrokeSender::kKeyExtra, scanCode);
  } else {
    button->SetBackgroundColor(BackgroundColor());
  }
}

std::vector<SpecialKey> KeyboardAccessoryView::LatchedKeys() const {
  std::vector<SpecialKey> keys;
  if (ControlLatched) keys.push_back(SpecialKey::LeftControl);
  if (ShiftLatched) keys.push_back(SpecialKey::LeftShift);
  if (AltLatched) keys.push_back(SpecialKey::LeftAlt);
  if (WindowsLatched) keys.push_back(SpecialKey::LeftWindows);
  return keys;
}

void KeyboardAccessoryView::Reset() {
  ControlLatched = ShiftLatched = AltLatched = WindowsLatched = false;
  for (const auto& button : {ControlButton, ShiftButton, AltButton, WindowsButton})
    if (button) ShowLatch(*button, false);
}

// Reads the latches without clearing them. The sender asks once for the presses and again for the
// releases, so the flags must last until Reset or the modifiers would stay down.
std::vector<KeyCode> KeyboardAccessoryView::GetKeys() {
  std::vector<KeyCode> codes;
  for (SpecialKey key : LatchedKeys()) codes.push_back(map_.GetKeyCode(key));
  return codes;
}

void KeyboardAccessoryView::ShowLatch(ui::Button& button, bool latched) const {
  button.SetBackgroundColor(latched ? LatchedColor() : BackgroundColor());
}

}  // namespace korvi
