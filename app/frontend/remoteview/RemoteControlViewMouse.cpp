// A desktop mouse on the remote view: buttons go to the host as they are,
// not through the touch recognizers, so a double click, a drag and the
// middle and extra buttons reach the host as the user made them.
#include "app/frontend/keys/KeyStrokeSender.h"
#include "app/frontend/remoteview/PointerGeometry.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "remotecontrol/input/InputController.h"

namespace korvi {

namespace {

// The extra value the pointer messages carry; the host ignores it.
constexpr int32_t kMouseExtra = 0;
// The extra buttons by the number the controller takes.
constexpr int32_t kFirstExtraButton = 1;
constexpr int32_t kSecondExtraButton = 2;

void SendButton(InputController& input, PointerButton button, bool down, PointerPosition at) {
  switch (button) {
    case PointerButton::Left:
      down ? input.LeftButtonDown(kMouseExtra, at) : input.LeftButtonUp(kMouseExtra, at);
      break;
    case PointerButton::Right:
      down ? input.RightButtonDown(kMouseExtra, at) : input.RightButtonUp(kMouseExtra, at);
      break;
    case PointerButton::Middle:
      down ? input.MiddleButtonDown(kMouseExtra, at) : input.MiddleButtonUp(kMouseExtra, at);
      break;
    case PointerButton::Extra1:
    case PointerButton::Extra2: {
      const int32_t which = button == PointerButton::Extra1 ? kFirstExtraButton : kSecondExtraButton;
      down ? input.ExtraButtonDown(kMouseExtra, which, at) : input.ExtraButtonUp(kMouseExtra, which, at);
      break;
    }
  }
}

}  // namespace

bool RemoteControlView::PressMouseButton(PointerButton button, bool down, ui::Point location) {
  if (viewOnly_ || playbackShown_ || !input_) {
    // Control went away with buttons down: the latches were pressed for them.
    if (mouseButtonsDown_ > 0) {
      mouseButtonsDown_ = 0;
      ReleaseLatches();
    }
    return false;
  }
  const PointerPosition at = ToRemotePixel(ConvertPointTo(location, content_.get()), ScreenSize());
  lastMove_ = at;
  if (frameBuffer_) frameBuffer_->SetPointer(at.X, at.Y, false);
  if (down && mouseButtonsDown_++ == 0) PressModifiers(false);
  SendButton(*input_, button, down, at);
  if (!down && mouseButtonsDown_ > 0 && --mouseButtonsDown_ == 0) ReleaseLatches();
  return true;
}

}  // namespace korvi
