// The two input messages a viewer sends on channel 2: a pointer message and a
// key message, 11 bytes each, little-endian. Each is assembled whole here
// before anything reaches the outgoing stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvi {

namespace input_message {
constexpr uint8_t kMouseType = 0x12;
constexpr uint8_t kKeyType = 0x11;
// The length field counts the bytes after the three-byte header.
constexpr uint16_t kBodyLength = 8;
constexpr std::size_t kMessageSize = 11;
// Key flags byte: set when the key is released, clear when pressed.
constexpr uint8_t kKeyReleased = 0x80;
}  // namespace input_message

using InputMessageBytes = std::array<uint8_t, input_message::kMessageSize>;

// Pointer flags: the host's mouse-event flags for the standard buttons; 512
// and 1024 serve a second extra button.
namespace pointer_flags {
constexpr uint16_t kMove = 0x0001;
constexpr uint16_t kLeftDown = 0x0002;
constexpr uint16_t kLeftUp = 0x0004;
constexpr uint16_t kRightDown = 0x0008;
constexpr uint16_t kRightUp = 0x0010;
constexpr uint16_t kMiddleDown = 0x0020;
constexpr uint16_t kMiddleUp = 0x0040;
constexpr uint16_t kExtraDown = 0x0080;
constexpr uint16_t kExtraUp = 0x0100;
constexpr uint16_t kSecondExtraDown = 0x0200;
constexpr uint16_t kSecondExtraUp = 0x0400;
constexpr uint16_t kWheel = 0x0800;
}  // namespace pointer_flags

// Coordinates and the wheel delta travel as their low 16 bits.
InputMessageBytes EncodeMouseMessage(uint16_t flags, int32_t x, int32_t y, int32_t wheel);
// scanCode is the set-1 scan code as the key tables give it (E0-prefixed keys
// as the scan-code byte plus 256).
InputMessageBytes EncodeKeyMessage(uint8_t virtualKey, bool released, uint16_t scanCode);

}  // namespace korvi
