/*
 * Serialises pointer and key events into fixed 11-byte arrays, field by field in wire order.
 */
#include "remotecontrol/input/InputMessages.h"

#include "protocol/wire/ByteWriter.h"

namespace korvi {

InputMessageBytes EncodeMouseMessage(uint16_t flags, int32_t x, int32_t y, int32_t wheel) {
  InputMessageBytes bytes{};
  ByteWriter out(bytes);
  out.U8(input_message::kMouseType);
  out.U16(input_message::kBodyLength);
  out.U16(flags);
  out.U16(static_cast<uint16_t>(x));
  out.U16(static_cast<uint16_t>(y));
  // A delta of -120 becomes 0xFF88.
  out.U16(static_cast<uint16_t>(wheel));
  return bytes;
}

InputMessageBytes EncodeKeyMessage(uint8_t virtualKey, bool released, uint16_t scanCode) {
  InputMessageBytes bytes{};
  ByteWriter out(bytes);
  out.U8(input_message::kKeyType);
  out.U16(input_message::kBodyLength);
  out.U8(virtualKey);
  out.U8(released ? input_message::kKeyReleased : 0);
  out.U16(scanCode);
  // Two zero words bring the key body to its declared length: 1 + 1 + 2 + 2 + 2 = 8.
  out.U16(0);
  out.U16(0);
  return bytes;
}

}  // namespace korvi
