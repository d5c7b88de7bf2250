// The bar above the system keyboard: Control, Shift, Alt and Windows latch,
// Menu sends the Apps key at once, Close does nothing of its own. Built from
// its interface file. The bar is a modifier source: once its owner registers
// it with the session's KeyStrokeSender, a key latched here is held around the
// next stroke and then released, like every other latch. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "app/frontend/keys/IModifierKeySource.h"
#include "app/frontend/keys/KeyCodeMap.h"
#include "app/frontend/keys/SpecialKey.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace korvi {

class InputController;

class KeyboardAccessoryView final : public ui::View, public IModifierKeySource {
 public:
  static constexpr const char* kInterfaceName = "KeyboardAccessoryView";
  // The bar's own look and the colour of a latched button.
  static ui::Color BarColor() { return ui::Color::Gray(0.82); }
  static ui::Color LatchedColor() { return ui::Color::Rgb255(0, 122, 255); }

  // Builds the bar from its interface file.
  static std::shared_ptr<KeyboardAccessoryView> Load();

  // Outlets.
  std::shared_ptr<ui::Button> AltButton, ControlButton, MenuButton, ShiftButton, WindowsButton;

  // The controller the Menu key goes to; null sends nothing. Not owned.
  InputController* GetInputController() const { return controller_; }
  void SetInputController(InputController* controller) { controller_ = controller; }

  bool ControlLatched = false;
  bool ShiftLatched = false;
  bool AltLatched = false;
  bool WindowsLatched = false;

  // Actions. The sender must be a button (InvalidCastError otherwise).
  void KeyPressAction(ui::Control& sender);
  void CloseAction(ui::Control&) {}

  // The latched keys in the order Control, Shift, Alt, Windows.
  std::vector<SpecialKey> LatchedKeys() const;
  // Clears the four latches and gives their buttons the bar's colour again.
  void Reset() override;
  // The latched keys as key codes of the bar's own map.
  std::vector<KeyCode> GetKeys() override;

 private:
  void ShowLatch(ui::Button& button, bool latched) const;

  InputController* controller_ = nullptr;
  KeyCodeMap map_;
};

}  // namespace korvi
