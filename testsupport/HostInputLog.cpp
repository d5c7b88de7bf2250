/*
 * Turns the compressed input stream back into a list of key and pointer messages. Feed inflates in
 * steps of up to 4096 bytes into pending_, and TakeMessages moves each whole message from there to
 * messages_, leaving a partial one for the next Feed. One mutex covers the codec, the buffer and
 * the record. Any fault sets failed_ for good, but messages recorded before it can still be read.
 */
#include "testsupport/HostInputLog.h"

#include <array>
#include <string>

#include "foundation/core/KorviError.h"
#include "protocol/wire/ByteReader.h"
#include "remotecontrol/input/InputMessages.h"

namespace korvi {

HostInputLog::HostInputLog() {
  // The header zero-initialises codec_, which makes zlib use its default allocator and start with
  // no input.
  if (inflateInit(&codec_) != Z_OK) throw InvalidOperationError("zlib could not start inflating");
}

HostInputLog::~HostInputLog() { inflateEnd(&codec_); }

void HostInputLog::Feed(std::span<const uint8_t> compressed) {
  std::lock_guard lock(mutex_);
  if (failed_) throw FormatError("the input stream has already failed");
  std::array<uint8_t, 4096> step;
  codec_.next_in = const_cast<Bytef*>(compressed.data());
  codec_.avail_in = static_cast<uInt>(compressed.size());
  // Go on while input remains or the step came back full: then more may wait.
  do {
    codec_.next_out = step.data();
    codec_.avail_out = static_cast<uInt>(step.size());
    const int result = inflate(&codec_, Z_NO_FLUSH);
    // Z_BUF_ERROR only says that no progress was possible, for instance when a feed is empty or
    // the last step had exactly filled the buffer, so it is not a fault.
    if (result != Z_OK && result != Z_BUF_ERROR) {
      failed_ = true;
      // The viewer never ends its input stream, so its end counts as a fault too.
      throw FormatError("the input stream is not a zlib stream the host can read (" + std::to_string(result) + ")");
    }
    pending_.insert(pending_.end(), step.data(), step.data() + (step.size() - codec_.avail_out));
    // Taking messages after every step keeps pending_ small, however far one feed expands.
    TakeMessages();
    if (result == Z_BUF_ERROR) break;
  } while (codec_.avail_in > 0 || codec_.avail_out == 0);
  // The caller's buffer is only good during this call, so the codec must not keep a pointer to it.
  codec_.next_in = nullptr;
  codec_.avail_in = 0;
}

void HostInputLog::TakeMessages() {
  std::size_t used = 0;
  while (pending_.size() - used >= input_message::kMessageSize) {
    ByteReader in(std::span<const uint8_t>(pending_).subspan(used, input_message::kMessageSize));
    const uint8_t type = in.U8();
    const uint16_t length = in.U16();
    // Checked before the body is read: both kinds share one length, and with a wrong one the start
    // of the next message would be unknown.
    if (length != input_message::kBodyLength || (type != input_message::kMouseType && type != input_message::kKeyType)) {
      failed_ = true;
      throw FormatError("input message of type " + std::to_string(type) + " and length " + std::to_string(length) +
                        " is not a key or pointer message");
    }
    if (messages_.size() >= kMaxMessages) {
      failed_ = true;
      throw FormatError("the input stream holds more messages than a test host keeps");
    }
    if (type == input_message::kMouseType) {
      // Each field is read in its own statement because C++ leaves the order of function arguments
      // open, and the reads must follow the wire order.
      const uint16_t flags = in.U16();
      const uint16_t x = in.U16();
      const uint16_t y = in.U16();
      // The wheel is signed on the wire: 0xFF88 becomes -120.
      const auto wheel = static_cast<int16_t>(in.U16());
      messages_.push_back(Pointer(flags, x, y, wheel));
    } else {
      const uint8_t key = in.U8();
      const bool released = (in.U8() & input_message::kKeyReleased) != 0;
      messages_.push_back(Key(key, released, in.U16()));
    }
    // Moves on by the full message size, which also passes over body bytes a key message leaves
    // unread.
    used += input_message::kMessageSize;
  }
  // One erase after the loop avoids shifting the buffer for every message.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
}

std::vector<ReceivedInput> HostInputLog::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::size_t HostInputLog::PendingBytes() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

ReceivedInput HostInputLog::Pointer(uint16_t flags, uint16_t x, uint16_t y, int16_t wheel) {
  ReceivedInput r;
  r.kind = ReceivedInput::Kind::Pointer;
  r.flags = flags;
  r.x = x;
  r.y = y;
  r.wheel = wheel;
  return r;
}

ReceivedInput HostInputLog::Key(uint8_t virtualKey, bool released, uint16_t scanCode) {
  ReceivedInput r;
  r.kind = ReceivedInput::Kind::Key;
  r.virtualKey = virtualKey;
  r.released = released;
  r.scanCode = scanCode;
  return r;
}

}  // namespace korvi
