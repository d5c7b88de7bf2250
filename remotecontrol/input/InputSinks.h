// Where the input controller's key and pointer calls go in the current stream
// mode: the writer of input messages (text and graphics modes), or the sink
// that lets input vanish (the mode in which the host takes none).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "remotecontrol/input/InputStreamWriter.h"

namespace korvi {

class IInputSink {
 public:
  virtual ~IInputSink() = default;
  // `extra` is the caller's own value; it is not sent.
  virtual void SendMouse(uint16_t flags, int32_t extra, int32_t x, int32_t y, int32_t wheel) = 0;
  virtual void SendKey(uint8_t virtualKey, int32_t extra, bool released, uint16_t scanCode) = 0;
  virtual void SetWriter(std::shared_ptr<InputStreamWriter> writer) = 0;
};

// Writes every call as one input message. Key messages are logged without
// their key, extra and scan values: typed text never reaches the log.
class InputWriter final : public IInputSink {
 public:
  void SendMouse(uint16_t flags, int32_t extra, int32_t x, int32_t y, int32_t wheel) override;
  void SendKey(uint8_t virtualKey, int32_t extra, bool released, uint16_t scanCode) override;
  // Set once, before the sink is installed; a sink without a writer drops
  // what it gets.
  void SetWriter(std::shared_ptr<InputStreamWriter> writer) override { writer_ = std::move(writer); }

 private:
  std::shared_ptr<InputStreamWriter> writer_;
  // Key messages written by this sink: the one fact about typing the log keeps.
  std::atomic<uint64_t> keyMessages_{0};
};

class DiscardingInputSink final : public IInputSink {
 public:
  void SendMouse(uint16_t, int32_t, int32_t, int32_t, int32_t) override {}
  void SendKey(uint8_t, int32_t, bool, uint16_t) override {}
  void SetWriter(std::shared_ptr<InputStreamWriter>) override {}
};

}  // namespace korvi
