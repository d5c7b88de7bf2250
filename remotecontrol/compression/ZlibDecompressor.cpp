/*
 * Inflates zlib data that may be cut at any byte, keeping the codec's state between calls so that
 * the next call goes on where the last one stopped. Both public methods point the codec at the
 * input and repeat Step until the input is used up with output room to spare, or until nothing
 * moves. Decompress fills the caller's arrays in turn, while DecompressToStream reuses step_ and
 * writes it out after each step.
 */
#include "remotecontrol/compression/ZlibDecompressor.h"

#include <fmt/format.h>

#include "foundation/core/KorviError.h"

namespace korvi {

namespace {

// Runs after each step, so the total passes the limit by at most one step's output before the
// throw.
void CheckTotal(int64_t total) {
  if (total > ZlibDecompressor::kMaxInflatedBytesPerCall) {
    throw KorviError(fmt::format("zlib data inflates to more than {0} bytes in one block",
                                 ZlibDecompressor::kMaxInflatedBytesPerCall));
  }
}

}  // namespace

ZlibDecompressor::ZlibDecompressor(int32_t level) : level_(level) {
  const int result = inflateInit(&codec_);
  if (result != Z_OK) throw KorviError(fmt::format("zlib decompression could not start ({0})", result));
}

ZlibDecompressor::~ZlibDecompressor() { inflateEnd(&codec_); }

ZlibDecompressor::StepResult ZlibDecompressor::Step(int flush) {
  const int result = inflate(&codec_, flush);
  if (result == Z_OK) return StepResult::Progress;
  if (result == Z_STREAM_END) {
    // The reset leaves next_in and avail_in alone, so bytes after the trailer feed the next
    // inflate.
    inflateReset(&codec_);
    return StepResult::Progress;
  }
  // Z_BUF_ERROR says only that no progress was possible (all input taken and
  // the output not full): the data so far is fine.
  if (result == Z_BUF_ERROR) return StepResult::NoProgress;
  throw KorviError(fmt::format("zlib decompression failed ({0}): {1}", result,
                               codec_.msg != nullptr ? codec_.msg : zError(result)));
}

int32_t ZlibDecompressor::Decompress(std::span<const uint8_t> data, std::vector<std::vector<uint8_t>>& outputs) {
  if (outputs.empty()) outputs.emplace_back(kStepBytes);
  codec_.next_in = const_cast<Bytef*>(data.data());
  codec_.avail_in = static_cast<uInt>(data.size());
  std::size_t index = 0;
  std::size_t offset = 0;
  int64_t total = 0;
  for (;;) {
    // A full array sends the next step to the following one: 10000 bytes fill 4096, 4096 and 1808.
    if (offset >= outputs[index].size()) {
      ++index;
      offset = 0;
      if (index == outputs.size()) outputs.emplace_back(kStepBytes);
      // An array the caller left empty holds nothing; give it room.
      if (outputs[index].empty()) outputs[index].resize(kStepBytes);
    }
    // Taken only after the list has grown, because emplace_back may move the arrays and leave an
    // earlier reference dangling.
    std::vector<uint8_t>& area = outputs[index];
    codec_.next_out = area.data() + offset;
    codec_.avail_out = static_cast<uInt>(area.size() - offset);
    const uInt inputBefore = codec_.avail_in;
    const StepResult step = Step(Z_NO_FLUSH);
    const std::size_t produced = area.size() - offset - codec_.avail_out;
    total += static_cast<int64_t>(produced);
    offset += produced;
    CheckTotal(total);
    if (step == StepResult::NoProgress) break;
    if (produced == 0 && codec_.avail_in == inputBefore) break;
    // Spare room with no input left means inflate holds nothing back. A full area gets another
    // step even without input, since output may still be pending.
    if (codec_.avail_in == 0 && codec_.avail_out != 0) break;
  }
  // CheckTotal has kept the total within 64 MiB, so it fits int32_t.
  return static_cast<int32_t>(total);
}

int32_t ZlibDecompressor::DecompressToStream(std::span<const uint8_t> data, Stream& output, std::stop_token stop) {
  codec_.next_in = const_cast<Bytef*>(data.data());
  codec_.avail_in = static_cast<uInt>(data.size());
  int64_t total = 0;
  // For a stream still incomplete, inflate answers Z_FINISH with Z_BUF_ERROR; Step reports that as
  // NoProgress, so a call may end in mid-stream.
  for (const int flush : {Z_NO_FLUSH, Z_FINISH}) {
    for (;;) {
      codec_.next_out = step_.data();
      codec_.avail_out = static_cast<uInt>(step_.size());
      const uInt inputBefore = codec_.avail_in;
      const StepResult step = Step(flush);
      const std::size_t produced = step_.size() - codec_.avail_out;
      total += static_cast<int64_t>(produced);
      CheckTotal(total);
      if (produced > 0 || flush == Z_NO_FLUSH) output.Write(std::span<const uint8_t>(step_.data(), produced), stop);
      if (step == StepResult::NoProgress) break;
      if (produced == 0 && codec_.avail_in == inputBefore) break;
      if (codec_.avail_in == 0 && codec_.avail_out != 0) break;
    }
  }
  return static_cast<int32_t>(total);
}

}  // namespace korvi
