/*
 * Turns the front end's key and pointer calls into sends on the current sink. AttachStream and
 * SetMode both go through InstallSink, which builds a sink for the mode over the stored writer and
 * swaps it in. Pointer calls pass through Mouse, and like the key calls they take their own share
 * of the sink before sending, so they run beside a swap without blocking it for the length of a
 * write.
 */
#include "remotecontrol/input/InputController.h"

#include "remotecontrol/input/InputMessages.h"
#include "remotecontrol/RcModuleLog.h"

namespace korvi {

void InputController::AttachStream(std::shared_ptr<Stream> stream) {
  std::lock_guard config(configMutex_);
  if (!stream) {
    // writer_ stays, so a later SetMode builds a sink over it again.
    std::lock_guard lock(mutex_);
    sink_.reset();
    return;
  }
  // Built before mutex_ is taken, so input calls wait only for the pointer swap.
  auto writer = std::make_shared<InputStreamWriter>(std::move(stream));
  {
    std::lock_guard lock(mutex_);
    writer_ = std::move(writer);
  }
  // Until this swap, input still goes through the old sink and its old writer. A mode set earlier
  // is not carried over to the new stream.
  InstallSink(initialMode_);
}

void InputController::SetMode(int32_t mode) {
  std::lock_guard config(configMutex_);
  InstallSink(mode);
}

void InputController::InstallSink(int32_t mode) {
  std::shared_ptr<InputStreamWriter> writer;
  {
    std::lock_guard lock(mutex_);
    writer = writer_;
  }
  // Comes before the mode check, so without a writer even an unknown mode returns quietly.
  if (!writer) return;
  std::shared_ptr<IInputSink> sink;
  switch (mode) {
    case input_mode::kText:
    case input_mode::kGraphics:
      sink = std::make_shared<InputWriter>();
      break;
    case input_mode::kNoInput:
      sink = std::make_shared<DiscardingInputSink>();
      break;
    default:
      // Thrown before sink_ is touched, so the earlier sink goes on working.
      throw UnsupportedInputModeError(mode);
  }
  // The sink is complete before anyone can see it.
  sink->SetWriter(std::move(writer));
  RcModuleLog().Debug(log_module::kRemoteInput, "input mode {0}", mode);
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

std::shared_ptr<IInputSink> InputController::CurrentSink() const {
  std::lock_guard lock(mutex_);
  // The copy keeps the sink alive for the caller even if it is replaced during the send.
  return sink_;
}

void InputController::Mouse(uint16_t flags, int32_t extra, PointerPosition position, int32_t wheel) {
  if (auto sink = CurrentSink()) sink->SendMouse(flags, extra, position.X, position.Y, wheel);
}

void InputController::MovePointer(int32_t extra, PointerPosition position) {
  Mouse(pointer_flags::kMove, extra, position);
}
void InputController::LeftButtonDown(int32_t extra, PointerPosition position) {
  // Move and button flags share one message, so the press arrives together with its position.
  Mouse(pointer_flags::kMove | pointer_flags::kLeftDown, extra, position);
}
void InputController::LeftButtonUp(int32_t extra, PointerPosition position) {
  Mouse(pointer_flags::kMove | pointer_flags::kLeftUp, extra, position);
}
void InputController::RightButtonDown(int32_t extra, PointerPosition position) {
  Mouse(pointer_flags::kMove | pointer_flags::kRightDown, extra, position);
}
void InputController::RightButtonUp(int32_t extra, PointerPosition position) {
  Mouse(pointer_flags::kMove | pointer_flags::kRightUp, extra, position);
}
void InputController::MiddleButtonDown(int32_t extra, PointerPosition position) {
  Mouse(pointer_flags::kMove | pointer_flags::kMiddleDown, extra, position);
}
void InputController::MiddleButtonUp(int32_t extra, PointerPosition position) {
  Mouse(pointer_flags::kMove | pointer_flags::kMiddleUp, extra, position);
}
void InputController::Wheel(int32_t extra, PointerPosition position, int32_t delta) {
  // The wheel message carries no move: the pointer stays where it is.
  Mouse(pointer_flags::kWheel, extra, position, delta);
}
void InputController::ExtraButtonDown(int32_t extra, int32_t button, PointerPosition position) {
  Mouse(button == 1 ? pointer_flags::kExtraDown : pointer_flags::kSecondExtraDown, extra, position);
}
void InputController::ExtraButtonUp(int32_t extra, int32_t button, PointerPosition position) {
  // Must choose by the same test as ExtraButtonDown, or a release would name a different button
  // from its press.
  Mouse(button == 1 ? pointer_flags::kExtraUp : pointer_flags::kSecondExtraUp, extra, position);
}

void InputController::KeyDown(uint8_t virtualKey, int32_t extra, uint16_t scanCode) {
  // The third argument marks a release: false here, true in KeyUp.
  if (auto sink = CurrentSink()) sink->SendKey(virtualKey, extra, false, scanCode);
}
void InputController::KeyUp(uint8_t virtualKey, int32_t extra, uint16_t scanCode) {
  if (auto sink = CurrentSink()) sink->SendKey(virtualKey, extra, true, scanCode);
}

}  // namespace korvi
