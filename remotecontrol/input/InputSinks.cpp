/*
 * Encodes each key or pointer call and passes it to the writer as one block.
 */
#include "remotecontrol/input/InputSinks.h"

#include "remotecontrol/input/InputMessages.h"
#include "remotecontrol/RcModuleLog.h"

namespace korvi {

void InputWriter::SendMouse(uint16_t flags, int32_t /*extra*/, int32_t x, int32_t y, int32_t wheel) {
  if (!writer_) return;
  const InputMessageBytes message = EncodeMouseMessage(flags, x, y, wheel);
  writer_->WriteBlock(message);
}

void InputWriter::SendKey(uint8_t virtualKey, int32_t /*extra*/, bool released, uint16_t scanCode) {
  if (!writer_) return;
  // fetch_add returns the old value, so the first key message is number 1. Relaxed order is enough
  // because the counter guards no other data.
  const uint64_t count = keyMessages_.fetch_add(1, std::memory_order_relaxed) + 1;
  RcModuleLog().Debug(log_module::kRemoteInput, "key message {0} ({1})", count, released ? "up" : "down");
  const InputMessageBytes message = EncodeKeyMessage(virtualKey, released, scanCode);
  writer_->WriteBlock(message);
}

}  // namespace korvi
