// The host's side of the viewer's input stream: it inflates the compressed
// channel bytes as they arrive, in any pieces, and keeps a record of every key
// and pointer message, read with the same message table the viewer writes
// with. A stream that is not zlib, or a message of another type or length,
// fails with FormatError, and the log takes nothing more after that.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace korvi {

struct ReceivedInput {
  enum class Kind { Pointer, Key };
  Kind kind = Kind::Pointer;
  // Pointer messages.
  uint16_t flags = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t wheel = 0;
  // Key messages.
  uint8_t virtualKey = 0;
  bool released = false;
  uint16_t scanCode = 0;

  bool operator==(const ReceivedInput&) const = default;
};

class HostInputLog {
 public:
  // A log that has recorded this many messages refuses more: a test host has
  // no use for an endless stream.
  static constexpr std::size_t kMaxMessages = 1'000'000;

  HostInputLog();
  ~HostInputLog();
  HostInputLog(const HostInputLog&) = delete;
  HostInputLog& operator=(const HostInputLog&) = delete;

  // Takes compressed bytes of the input stream. Thread use: any thread, one
  // feed at a time (a lock serialises them).
  void Feed(std::span<const uint8_t> compressed);
  std::vector<ReceivedInput> Messages() const;
  // Bytes inflated but not yet a whole message.
  std::size_t PendingBytes() const;

  static ReceivedInput Pointer(uint16_t flags, uint16_t x, uint16_t y, int16_t wheel = 0);
  static ReceivedInput Key(uint8_t virtualKey, bool released, uint16_t scanCode);

 private:
  // With mutex_ held: records the whole messages in pending_.
  void TakeMessages();

  mutable std::mutex mutex_;
  z_stream codec_{};
  bool failed_ = false;
  std::vector<uint8_t> pending_;
  std::vector<ReceivedInput> messages_;
};

}  // namespace korvi
