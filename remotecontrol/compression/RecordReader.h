// Reads the host stream's fixed-size little-endian records. Each record is
// read in one block of exactly its size and then decoded field by field from
// those bytes (never laid over a struct), so byte offsets and byte order are
// what the record's Decode says on every platform. A stream that ends inside
// a record fails with EndOfDataError.
//
// A record type provides `static constexpr std::size_t kBytes` and
// `static Record Decode(ByteReader&)`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>

#include "foundation/core/Stream.h"
#include "protocol/wire/ByteReader.h"

namespace korvi {

// Fails with EndOfDataError (no message) when actual differs from expected.
void EnsureLength(std::size_t actual, std::size_t expected);
void EnsureLength(int64_t actual, int64_t expected);

class RecordReader {
 public:
  explicit RecordReader(Stream& stream, std::stop_token stop = {}) : stream_(stream), stop_(std::move(stop)) {}

  // Fills all of `into`, with as many reads as the stream needs.
  void ReadExactly(std::span<uint8_t> into);
  // One read: what the stream has now, up to into.size(), waiting only while
  // it has nothing; at least one byte (a stream that ends: EndOfDataError).
  std::size_t ReadSome(std::span<uint8_t> into);
  // Reads and drops `count` bytes in small pieces (no allocation).
  void Skip(std::size_t count);

  uint8_t ReadByte();
  uint16_t ReadUInt16();
  uint32_t ReadUInt32();

  template <class Record>
  Record ReadStruct() {
    std::array<uint8_t, Record::kBytes> block;
    EnsureLength(ReadAvailable(block), block.size());
    ByteReader in(block);
    return Record::Decode(in);
  }

 private:
  // Reads until `into` is full or the stream ends; returns the bytes read.
  std::size_t ReadAvailable(std::span<uint8_t> into);

  Stream& stream_;
  std::stop_token stop_;
};

}  // namespace korvi
