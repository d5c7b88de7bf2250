/*
 * Decides which toolbar buttons can be used. The screen state settles disconnect and help and may
 * force the host commands off; where it leaves them open, the second function works them out from
 * permission, input control and capabilities.
 */
#include "app/frontend/remotescreen/ToolbarRules.h"

namespace korvi {

std::optional<ScreenStateButtons> ButtonsForScreenState(int32_t state, bool recording) {
  switch (state) {
    case screen_state::kIdle:
      return ScreenStateButtons{false, false, true};
    case screen_state::kConnecting:
      return ScreenStateButtons{true, false, true};
    case screen_state::kConnected:
      // A recording takes no commands; a host's follow its session.
      return ScreenStateButtons{true, recording ? std::optional<bool>(false) : std::nullopt, true};
    case screen_state::kClosing:
      return ScreenStateButtons{false, false, false};
    default:
      return std::nullopt;
  }
}

HostCommandButtons ComputeHostCommandButtons(const HostCommandInputs& in) {
  const bool controls = !in.recording && (in.permissionBits & kHostCommandPermissionBit) != 0;
  const bool input = controls && in.hasInputControl;
  HostCommandButtons out;
  out.keyboard.enabled = input;
  out.pointerMode.enabled = input;
  // Permission alone enables this button, so that control can be taken; the tint shows that it is
  // held.
  out.inputControl = {controls, input};
  auto feature = [&](int32_t bit, bool on) {
    const bool enabled = input && (in.capabilities & bit) != 0;
    // With capabilities 3, bits 1 and 2 pass and bit 4 fails. A feature that is on but cannot be
    // used loses its tint too.
    return ButtonLook{enabled, enabled && on};
  };
  out.visualEffects = feature(host_capability::kVisualEffects, in.manageVisualEffects);
  out.suppressInput = feature(host_capability::kSuppressInput, in.suppressHostInput);
  out.blankScreen = feature(host_capability::kBlankScreen, in.blankHostScreen);
  return out;
}

}  // namespace korvi
