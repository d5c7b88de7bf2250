// The one entry point through which the front end sends key and pointer input
// to the host. Every call becomes one 11-byte input message, written and
// flushed at once into the attached stream (the channel's compressing stream),
// so each message leaves in its own block. The host receiver tells the
// controller the stream mode; in mode 2 input vanishes.
//
// Thread use: key and pointer calls come from the main thread, SetMode from
// the host receiver's thread, AttachStream from the session's threads, all at
// once. The current writer and sink are swapped under a small lock that is
// held only to copy or replace them, never while a message is written; a call
// works with the sink it found, and the sink keeps its writer alive. Stream
// changes and mode changes are serialised with each other by a second lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/core/KorviError.h"
#include "foundation/core/Stream.h"
#include "remotecontrol/input/InputSinks.h"
#include "remotecontrol/input/InputStreamWriter.h"
#include "remotecontrol/input/PointerPosition.h"

namespace korvi {

// SetMode got a stream mode that has no input sink (anything but 0, 1 and 2).
class UnsupportedInputModeError : public InvalidArgumentError {
 public:
  explicit UnsupportedInputModeError(int32_t mode)
      : InvalidArgumentError("stream mode " + std::to_string(mode) + " takes no input"), mode_(mode) {}
  int32_t Mode() const noexcept { return mode_; }

 private:
  int32_t mode_;
};

namespace input_mode {
constexpr int32_t kText = 0;
constexpr int32_t kGraphics = 1;
// The host takes no input in this mode.
constexpr int32_t kNoInput = 2;
}  // namespace input_mode

class InputController {
 public:
  InputController() = default;
  InputController(const InputController&) = delete;
  InputController& operator=(const InputController&) = delete;

  // A stream: a new writer over it, then SetMode(InitialMode()). No stream:
  // the sink goes (input does nothing) and the writer is kept.
  void AttachStream(std::shared_ptr<Stream> stream);
  // Modes 0 and 1 install a message writer, mode 2 a discarding sink, over
  // the current writer; nothing happens while no stream was ever attached.
  // Other modes throw UnsupportedInputModeError and keep the sink.
  void SetMode(int32_t mode);
  int32_t InitialMode() const { return initialMode_; }

  // Pointer operations. `extra` goes to the sink and is not sent. Each does
  // nothing while there is no sink.
  void MovePointer(int32_t extra, PointerPosition position);
  void LeftButtonDown(int32_t extra, PointerPosition position);
  void LeftButtonUp(int32_t extra, PointerPosition position);
  void RightButtonDown(int32_t extra, PointerPosition position);
  void RightButtonUp(int32_t extra, PointerPosition position);
  void MiddleButtonDown(int32_t extra, PointerPosition position);
  void MiddleButtonUp(int32_t extra, PointerPosition position);
  void Wheel(int32_t extra, PointerPosition position, int32_t delta);
  // Button 1 is the first extra button; any other number the second.
  void ExtraButtonDown(int32_t extra, int32_t button, PointerPosition position);
  void ExtraButtonUp(int32_t extra, int32_t button, PointerPosition position);

  // Key operations; `extra` goes to the sink and is not sent.
  void KeyDown(uint8_t virtualKey, int32_t extra, uint16_t scanCode);
  void KeyUp(uint8_t virtualKey, int32_t extra, uint16_t scanCode);

 private:
  void Mouse(uint16_t flags, int32_t extra, PointerPosition position, int32_t wheel = 0);
  std::shared_ptr<IInputSink> CurrentSink() const;
  // With configMutex_ held.
  void InstallSink(int32_t mode);

  const int32_t initialMode_ = input_mode::kText;
  // Serialises AttachStream and SetMode, so the sink installed last is always
  // built over the writer attached last. Never taken by key or pointer calls.
  std::mutex configMutex_;
  mutable std::mutex mutex_;
  std::shared_ptr<InputStreamWriter> writer_;  // guarded by mutex_
  std::shared_ptr<IInputSink> sink_;           // guarded by mutex_
};

}  // namespace korvi
