// The screen as the test host serves it: the screen file's bytes cut into
// records that each leave through a full flush of the channel's deflater.
// Repeated, the file's preamble goes once and its update section (see
// ScreenFileSections.h) the given number of times. Deflated ahead, before the
// host listens, the same records cost the host nothing while it serves, so a
// viewer can be measured at its own speed rather than at the host's.
#pragma once

#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

#include "foundation/core/Stream.h"

namespace korvi::testing {

class ServedScreen {
 public:
  // The host deflates the stream in records of at most this many bytes.
  static constexpr std::size_t kRecordBytes = 64 * 1024;
  // The most times one run may send the update section.
  static constexpr int32_t kMaxRepeat = 1'000'000;

  // Fails with FormatError when `repeat` is outside 1 to kMaxRepeat or, above
  // 1, when the stream has no update section.
  ServedScreen(std::vector<uint8_t> stream, int32_t repeat = 1, bool predeflate = false);

  // Writes the whole screen, deflated, to `target` (one write per record)
  // with a deflater of its own or the records deflated ahead; stops between
  // records once `stop` is requested.
  void Serve(korvi::Stream& target, std::stop_token stop = {}) const;

  const std::vector<uint8_t>& Bytes() const { return stream_; }
  int32_t Repeat() const { return repeat_; }
  bool Predeflated() const { return predeflated_; }

 private:
  // The parts in the order they go out, each cut into records.
  std::vector<std::span<const uint8_t>> Records(std::span<const uint8_t> part) const;

  std::vector<uint8_t> stream_;
  int32_t repeat_;
  bool predeflated_;
  std::span<const uint8_t> preamble_;
  std::span<const uint8_t> updates_;
  // Deflated ahead: the preamble's records (the first carries the zlib
  // header) and the update section's, which follow a full flush and so
  // inflate the same however often they are sent.
  std::vector<std::vector<uint8_t>> deflatedPreamble_;
  std::vector<std::vector<uint8_t>> deflatedUpdates_;
};

}  // namespace korvi::testing
