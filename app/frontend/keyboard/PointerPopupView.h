// The pointer pop-up: a small panel with three mouse-button keys (left,
// middle, right) and three modifier keys (Shift, Control, Alt), all latching.
// Its latched modifiers, as the right-hand keys, make it a modifier source:
// once registered with the session's KeyStrokeSender they are held around the
// next key stroke or pointer click, which then releases them. A latched mouse
// button is the user's choice of button for the next pointer click. Built
// from its interface file. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/frontend/keys/IModifierKeySource.h"
#include "app/frontend/keys/KeyCodeMap.h"
#include "app/frontend/keys/ToggleButton.h"
#include "platform/ui/View.h"

namespace korvi {

namespace ui {
class ViewController;
}

// The mouse buttons as the pop-up reports them.
namespace pointer_button {
constexpr int kNone = 0;
constexpr int kLeft = 1;
constexpr int kRight = 2;
constexpr int kMiddle = 3;
}  // namespace pointer_button

class PointerPopupView final : public ui::View, public IModifierKeySource {
 public:
  static constexpr const char* kInterfaceName = "PointerPopupView";

  // Builds the panel from its interface file.
  static std::shared_ptr<PointerPopupView> Load();

  // Outlets.
  std::shared_ptr<ToggleButton> AltKey, ControlKey, LeftButton, MiddleButton, RightButton, ShiftKey;

  // The screen that shows the panel; not owned.
  ui::ViewController* Owner = nullptr;
  // The tables the modifier codes come from; without them the panel holds no
  // keys. Not owned; must outlive the panel or be cleared first.
  const KeyCodeMap* GetKeyCodeMap() const { return map_; }
  void SetKeyCodeMap(const KeyCodeMap* map) { map_ = map; }

  // Actions. The modifier keys latch themselves; the toggle actions have nothing to add.
  void AltToggleAction(ui::Control&) {}
  void ControlToggleAction(ui::Control&) {}
  void ShiftToggleAction(ui::Control&) {}
  void LeftClick(ui::Control&);
  void MiddleClick(ui::Control&);
  void RightClick(ui::Control&);

  // RightShift, RightControl, RightAlt for the latched modifiers, in that order.
  std::vector<KeyCode> GetKeys() override;
  // Releases Shift, Control and Alt.
  void Reset() override;

  // The latched mouse button (left before right before middle), or nothing.
  std::optional<int> GetLatchedMouseButton() const;
  void ResetMouseButtons();
  // Every mouse-button key (or modifier key) but `keep` off; null releases all.
  void ReleaseMouseButtonsExcept(const ToggleButton* keep);
  void ReleaseModifiersExcept(const ToggleButton* keep);

  // Styles the keys once the interface file has set the outlets.
  void AwakeFromInterface() override;

 private:
  // A mouse-button key was tapped: it becomes the one latched button (or, when
  // the tap released it, none is).
  void Clicked(ToggleButton& button);

  const KeyCodeMap* map_ = nullptr;
};

}  // namespace korvi
