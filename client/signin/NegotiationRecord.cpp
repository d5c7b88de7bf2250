/*
 * Serialises one sign-in record into a single byte vector, header first.
 */
#include "client/signin/NegotiationRecord.h"

#include "client/signin/PayloadWriter.h"

namespace korvi::signin {

std::vector<uint8_t> EncodeRecord(int32_t type, std::span<const uint8_t> payload, std::span<const uint8_t> signature) {
  PayloadWriter out;
  // A 5-byte payload without a signature gives 16 + 5 + 0 = 21 here.
  out.I32(static_cast<int32_t>(kRecordHeaderBytes + payload.size() + signature.size()));
  out.I32(type);
  out.I32(static_cast<int32_t>(payload.size()));
  out.I32(static_cast<int32_t>(signature.size()));
  out.Bytes(payload);
  out.Bytes(signature);
  return out.Take();
}

}  // namespace korvi::signin
