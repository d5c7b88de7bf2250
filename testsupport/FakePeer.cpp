/*
 * Plays the remote end of a connection: it builds frames to send and cuts the received byte stream
 * back into frames. Reads land in one buffer; NextFrame takes frames from its front and reads
 * again when no whole one is waiting, while WaitForEnd looks without taking.
 */
#include "testsupport/FakePeer.h"

#include <algorithm>
#include <optional>

#include "foundation/core/KorviError.h"
#include "protocol/wire/FrameLayer.h"

namespace korvi {
namespace {

// L counts the bytes after it, so a message's code, channel and payload share 255 bytes.
constexpr std::size_t kMaxLengthByte = 255;

// The head lacks the length byte, which goes in second. A short message with 3 payload bytes has
// length 4 and is 6 bytes long. The limit is checked before the cast, which would otherwise wrap.
std::vector<uint8_t> Message(std::initializer_list<uint8_t> head, std::span<const uint8_t> payload) {
  const std::size_t length = head.size() - 1 + payload.size();
  if (length > kMaxLengthByte) throw InvalidArgumentError("message payload too long for one frame");
  std::vector<uint8_t> frame(head);
  frame.insert(frame.begin() + 1, static_cast<uint8_t>(length));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

}  // namespace

std::vector<uint8_t> FakePeer::ShortMessage(uint8_t code, std::span<const uint8_t> payload) {
  return Message({frame_byte::kShortMessage, code}, payload);
}

std::vector<uint8_t> FakePeer::ChannelMessage(uint8_t code, uint8_t channel, std::span<const uint8_t> payload) {
  return Message({frame_byte::kChannelMessage, code, channel}, payload);
}

void FakePeer::Send(std::span<const uint8_t> bytes) { stream_->Write(bytes); }

bool FakePeer::ReadMore(std::chrono::steady_clock::time_point deadline) {
  // Rounded down, so less than a millisecond left already counts as a time-out.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) throw TimeoutError("the core sent no whole frame in time");
  stream_->SetReadTimeout(static_cast<int32_t>(left.count()));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken_));
  taken_ = 0;
  // A whole TLS record's worth per read, so a fast client is not read in slivers.
  constexpr std::size_t kReadBytes = 16384;
  const std::size_t had = pending_.size();
  pending_.resize(had + kReadBytes);
  std::size_t n = 0;
  try {
    n = stream_->Read(std::span(pending_).subspan(had));
  } catch (...) {
    // Drops the unfilled space again, or its zeros would later be read as received bytes.
    pending_.resize(had);
    throw;
  }
  pending_.resize(had + n);
  return n > 0;
}

std::vector<uint8_t> FakePeer::NextFrame(std::chrono::milliseconds timeout) {
  // Only a frame that needs a read looks at the clock: a busy peer takes many
  // frames from one read.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  for (;;) {
    // Taken afresh on each pass, because ReadMore moves and may reallocate the buffer.
    const std::span<const uint8_t> waiting = std::span<const uint8_t>(pending_).subspan(taken_);
    const FrameClass frame = ClassifyFrame(waiting);
    if (frame.status != FrameStatus::NeedMore) {
      std::vector<uint8_t> result(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(frame.size));
      // With frames of 6 and 10 bytes from one read, taken_ goes to 6, then 16.
      taken_ += frame.size;
      return result;
    }
    // Set once, so a frame arriving in small parts cannot stretch the wait.
    if (!deadline) deadline = std::chrono::steady_clock::now() + timeout;
    if (!ReadMore(*deadline)) throw EndOfDataError("the core's side ended");
  }
}

bool FakePeer::WaitForEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  try {
    for (;;) {
      // The frame is left in place, so NextFrame can still return it. False therefore means either
      // a waiting frame or a time-out, while leftover bytes of an unfinished frame do not prevent
      // true.
      if (ClassifyFrame(std::span<const uint8_t>(pending_).subspan(taken_)).status != FrameStatus::NeedMore) return false;
      if (!ReadMore(deadline)) return true;
    }
  } catch (const TimeoutError&) {
    return false;
  }
}

}  // namespace korvi
