// Which toolbar buttons of the remote-control screen act in which screen
// state, for which host session and host: the rules as plain functions over
// plain values, so the screen applies them and tests walk them as tables.
#pragma once

#include <cstdint>
#include <optional>

namespace korvi {

// The screen's states.
namespace screen_state {
constexpr int32_t kIdle = 0;
constexpr int32_t kConnecting = 1;
constexpr int32_t kConnected = 2;
constexpr int32_t kClosing = 3;
}  // namespace screen_state

// The host session's permission bit that allows the host commands.
constexpr int32_t kHostCommandPermissionBit = 8;

// The host's capability bits.
namespace host_capability {
constexpr int32_t kVisualEffects = 1;
constexpr int32_t kSuppressInput = 2;
constexpr int32_t kBlankScreen = 4;
}  // namespace host_capability

// What a screen state does to the buttons. `hostCommands` unset means the six
// host-command buttons follow HostCommandButtons.
struct ScreenStateButtons {
  bool disconnect = false;
  std::optional<bool> hostCommands;
  bool help = true;
};

// Nothing for a state outside 0 to 3: the buttons stay as they are.
std::optional<ScreenStateButtons> ButtonsForScreenState(int32_t state, bool recording);

struct HostCommandInputs {
  bool recording = false;
  int32_t permissionBits = 0;
  bool hasInputControl = false;
  int32_t capabilities = 0;
  bool manageVisualEffects = false;
  bool suppressHostInput = false;
  bool blankHostScreen = false;
};

struct ButtonLook {
  bool enabled = false;
  bool active = false;  // shown with the active tint
  bool operator==(const ButtonLook&) const = default;
};

struct HostCommandButtons {
  ButtonLook keyboard;
  ButtonLook pointerMode;
  ButtonLook inputControl;
  ButtonLook visualEffects;
  ButtonLook suppressInput;
  ButtonLook blankScreen;
  bool operator==(const HostCommandButtons&) const = default;
};

// The six host-command buttons of a connected session. The keyboard and
// pointer-mode buttons keep their tint (the pointer mode has its own).
HostCommandButtons ComputeHostCommandButtons(const HostCommandInputs& in);

}  // namespace korvi
