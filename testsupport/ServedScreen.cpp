/*
 * Cuts a screen file into records and sends them through a deflater to a target stream. The
 * constructor checks the repeat count, splits the file when it is to be repeated, and can run the
 * deflater ahead into two lists. Serve then either replays those lists or deflates live, sending
 * the preamble once and the updates once per round.
 */
#include "testsupport/ServedScreen.h"

#include <fmt/format.h>

#include <memory>

#include "client/signin/ZlibChannelStreams.h"
#include "foundation/core/KorviError.h"
#include "testsupport/ScreenFileSections.h"

namespace korvi::testing {
namespace {

// Keeps each record the deflater writes as one piece.
class RecordCollector final : public korvi::Stream {
 public:
  // Holds a reference to the caller's pointer, not a copy, so the caller can redirect later
  // records to another list while the deflater keeps its state.
  explicit RecordCollector(std::vector<std::vector<uint8_t>>*& into) : into_(into) {}
  std::size_t Read(std::span<uint8_t>, std::stop_token) override { return 0; }
  void Write(std::span<const uint8_t> data, std::stop_token) override { into_->emplace_back(data.begin(), data.end()); }
  void Close() override {}

 private:
  std::vector<std::vector<uint8_t>>*& into_;
};

// Passes each record on to the serving target.
class Forwarder final : public korvi::Stream {
 public:
  explicit Forwarder(korvi::Stream& target) : target_(target) {}
  std::size_t Read(std::span<uint8_t>, std::stop_token) override { return 0; }
  void Write(std::span<const uint8_t> data, std::stop_token stop) override { target_.Write(data, stop); }
  void Close() override {}

 private:
  korvi::Stream& target_;
};

}  // namespace

ServedScreen::ServedScreen(std::vector<uint8_t> stream, int32_t repeat, bool predeflate)
    : stream_(std::move(stream)), repeat_(repeat), predeflated_(predeflate) {
  if (repeat < 1 || repeat > kMaxRepeat) {
    throw FormatError(fmt::format("the screen cannot be sent {0} times (1 to {1})", repeat, kMaxRepeat));
  }
  // Only a repeated screen needs the split. Sent once, updates_ stays empty and the update loops
  // in Serve run no round.
  if (repeat > 1) {
    const ScreenFileSections sections = SplitScreenFile(stream_);
    preamble_ = sections.preamble;
    updates_ = sections.updates;
  } else {
    // Once: the whole file is one part, cut as the host always cut it.
    preamble_ = stream_;
  }
  if (!predeflate) return;
  std::vector<std::vector<uint8_t>>* into = &deflatedPreamble_;
  signin::DeflatingWriter deflater(std::make_shared<RecordCollector>(into));
  for (const auto record : Records(preamble_)) deflater.WriteRecord(record);
  // The same deflater goes on into the second list, so the update records continue the stream the
  // preamble began and carry no second header.
  into = &deflatedUpdates_;
  for (const auto record : Records(updates_)) deflater.WriteRecord(record);
}

std::vector<std::span<const uint8_t>> ServedScreen::Records(std::span<const uint8_t> part) const {
  std::vector<std::span<const uint8_t>> records;
  // A part of 150000 bytes gives records of 65536, 65536 and 18928 bytes, and an empty part gives
  // none. The spans view the part's bytes without copying them.
  for (std::size_t at = 0; at < part.size(); at += kRecordBytes) {
    records.push_back(part.subspan(at, std::min(kRecordBytes, part.size() - at)));
  }
  return records;
}

void ServedScreen::Serve(korvi::Stream& target, std::stop_token stop) const {
  if (predeflated_) {
    for (const auto& record : deflatedPreamble_) {
      if (stop.stop_requested()) return;
      target.Write(record, stop);
    }
    // Each round writes the same stored records again, so the repeat count adds no memory and no
    // deflating.
    for (int32_t round = 0; round < repeat_ && !updates_.empty(); ++round) {
      for (const auto& record : deflatedUpdates_) {
        if (stop.stop_requested()) return;
        target.Write(record, stop);
      }
    }
    return;
  }
  // One deflater serves the preamble and every round, which keeps the output a single continuous
  // stream.
  signin::DeflatingWriter deflater(std::make_shared<Forwarder>(target));
  for (const auto record : Records(preamble_)) {
    if (stop.stop_requested()) return;
    deflater.WriteRecord(record);
  }
  const auto updates = Records(updates_);
  for (int32_t round = 0; round < repeat_ && !updates.empty(); ++round) {
    for (const auto record : updates) {
      // Checked before each record, so a long run of rounds ends at the next record and not at the
      // end of the round.
      if (stop.stop_requested()) return;
      deflater.WriteRecord(record);
    }
  }
}

}  // namespace korvi::testing
