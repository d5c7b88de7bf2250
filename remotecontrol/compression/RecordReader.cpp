/*
 * Turns a stream that may hand over short reads into whole blocks and little-endian integers.
 * Exact reads gather bytes in ReadAvailable until the block is full or the stream ends, and
 * EnsureLength turns a short count into EndOfDataError. Bytes taken before such a failure are
 * already gone from the stream.
 */
#include "remotecontrol/compression/RecordReader.h"

#include <algorithm>

#include "foundation/core/KorviError.h"

namespace korvi {

void EnsureLength(std::size_t actual, std::size_t expected) {
  if (actual != expected) throw EndOfDataError("");
}

void EnsureLength(int64_t actual, int64_t expected) {
  if (actual != expected) throw EndOfDataError("");
}

std::size_t RecordReader::ReadAvailable(std::span<uint8_t> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    const std::size_t got = stream_.Read(into.subspan(done), stop_);
    // The span asked for is never empty here, so 0 can only mean the end.
    if (got == 0) break;
    done += got;
  }
  return done;
}

void RecordReader::ReadExactly(std::span<uint8_t> into) { EnsureLength(ReadAvailable(into), into.size()); }

std::size_t RecordReader::ReadSome(std::span<uint8_t> into) {
  // An empty read returns 0, which would pass for the end below.
  if (into.empty()) return 0;
  const std::size_t got = stream_.Read(into, stop_);
  if (got == 0) throw EndOfDataError("");
  return got;
}

void RecordReader::Skip(std::size_t count) {
  std::array<uint8_t, 256> scratch;
  while (count > 0) {
    // Skip(999) takes three pieces of 256 and one of 231.
    const std::size_t piece = std::min(count, scratch.size());
    ReadExactly(std::span<uint8_t>(scratch.data(), piece));
    count -= piece;
  }
}

uint8_t RecordReader::ReadByte() {
  std::array<uint8_t, 1> block;
  ReadExactly(block);
  return block[0];
}

uint16_t RecordReader::ReadUInt16() {
  std::array<uint8_t, 2> block;
  ReadExactly(block);
  return static_cast<uint16_t>(block[0] | (block[1] << 8));
}

uint32_t RecordReader::ReadUInt32() {
  std::array<uint8_t, 4> block;
  ReadExactly(block);
  // Widening first keeps block[3] << 24 out of int's sign bit.
  return uint32_t{block[0]} | (uint32_t{block[1]} << 8) | (uint32_t{block[2]} << 16) | (uint32_t{block[3]} << 24);
}

}  // namespace korvi
