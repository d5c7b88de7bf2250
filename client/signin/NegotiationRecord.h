// One sign-in record: a 16-byte header (total length, type, L1, L2, each a
// little-endian int32) and up to two payloads, the second only in a signed
// record, where it is the signature of the first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/wire/ByteReader.h"

namespace korvi::signin {

constexpr std::size_t kRecordHeaderBytes = 16;

struct NegotiationRecord {
  int32_t TotalLength = 0;
  int32_t RecordType = 0;
  std::vector<uint8_t> Payload;
  std::optional<std::vector<uint8_t>> SecondPayload;  // none when L2 is 0, never empty

  // A fresh cursor over the first payload.
  ByteReader PayloadReader() const { return ByteReader(Payload); }
};

// The record's bytes: header (16 + P + S, type, P, S), the payload, the signature.
std::vector<uint8_t> EncodeRecord(int32_t type, std::span<const uint8_t> payload = {},
                                  std::span<const uint8_t> signature = {});

}  // namespace korvi::signin
