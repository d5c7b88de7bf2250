// The payloads of the sign-in records: each reads itself from a cursor at the
// start of a record's first payload, writes itself into a fresh buffer, or
// both. Integers are little-endian; a payload's length fields come before its
// blocks. A block whose announced length runs past the payload is cut short
// (it holds what remains); a fixed-width field past the end throws
// EndOfDataError. The client's side reads what it receives and writes what it
// sends; the test host uses the same code for the other direction.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/records/TextEnvelope.h"
#include "client/signin/PayloadWriter.h"
#include "protocol/wire/ByteReader.h"
#include "transports/security/KeyExchangeMessages.h"

namespace korvi::signin {

struct NegotiationRecord;

// The two sign-in methods a peer may offer.
constexpr std::string_view kSignInMethodA = "ntlm";
constexpr std::string_view kSignInMethodB = "ticket";
// A payload list starts with this.
constexpr uint16_t kPayloadListMagic = 0xF201;

// Method parameter name -> attribute type (types 5 to 11, in this order).
const std::vector<std::pair<std::string, uint16_t>>& MethodParameterTags();

// A counted list of text envelopes. Fails with 0xC004C01A on a wrong magic.
std::vector<TextEnvelope> ParsePayloadList(std::span<const uint8_t> bytes);
std::vector<TextEnvelope> ParsePayloadList(ByteReader& in);
void WritePayloadList(PayloadWriter& out, const std::vector<TextEnvelope>& items);

// Fails with 0xC004C002 when the range shares no version with this client.
void ReadVersionRange(ByteReader& in, uint32_t& lowest, uint32_t& highest);

struct VersionedListPayload {
  uint32_t LowestVersion = 0;
  uint32_t HighestVersion = 0;
  std::vector<TextEnvelope> Items;
  void Read(ByteReader& in);
  void Write(PayloadWriter& out) const;
};

struct VersionedTextPayload {
  uint32_t LowestVersion = 0;
  uint32_t HighestVersion = 0;
  std::string Text;
  std::vector<TextEnvelope> Items;
  void Read(ByteReader& in);
};

struct MethodOfferPayload {
  uint32_t LowestVersion = 0;
  uint32_t HighestVersion = 0;
  std::string MethodName;
  std::optional<std::vector<TextEnvelope>> Items;
  std::optional<std::map<std::string, std::string>> Parameters;
  void Read(ByteReader& in);
  // For the host: the method, the items (method A) and the parameters by name.
  void Write(PayloadWriter& out) const;
};

struct EnvelopeTokenPayload {
  int32_t Value = 0;
  std::string Text;
  std::vector<uint8_t> Token;
  // The three platform values, written at the front.
  int32_t Platform[3] = {0, 0, 0};
  // Asks the installed platform-facts provider for its three values, then writes.
  void Write(PayloadWriter& out) const;
  void WriteWithPlatformValues(PayloadWriter& out, int32_t first, int32_t second, int32_t third) const;
  void Read(ByteReader& in);
};

struct BytesPayload {
  std::vector<uint8_t> Data;
  void Read(ByteReader& in);
  void Write(PayloadWriter& out) const;
};

struct ValuePayload {
  uint32_t Value = 0;
  void Read(ByteReader& in) { Value = in.U32(); }
  void Write(PayloadWriter& out) const { out.U32(Value); }
};

struct TripleValuePayload {
  uint32_t First = 0;
  uint32_t Second = 0;
  uint32_t Reserved = 0;
  void Write(PayloadWriter& out) const;
  void Read(ByteReader& in);
};

// Three attribute records: type 3 = first, 4 = second, 12 = third.
struct TextAttributesPayload {
  std::string First, Second, Third;
  void Write(PayloadWriter& out) const;
  void Read(ByteReader& in);
};

// The key-exchange records as blocks: all lengths first, then the values.
void WriteOfferBlock(PayloadWriter& out, const KeyExchangeOffer& offer);
void ReadOfferBlock(ByteReader& in, KeyExchangeOffer& offer);
uint32_t OfferBlockLength(const KeyExchangeOffer& offer);
void WriteAnswerBlock(PayloadWriter& out, const KeyExchangeAnswer& answer);
void ReadAnswerBlock(ByteReader& in, KeyExchangeAnswer& answer);
uint32_t AnswerBlockLength(const KeyExchangeAnswer& answer);
void WriteConfirmationBlock(PayloadWriter& out, const KeyConfirmation& confirmation);
void ReadConfirmationBlock(ByteReader& in, KeyConfirmation& confirmation);
uint32_t ConfirmationBlockLength(const KeyConfirmation& confirmation);

struct KeyOfferPayload {
  uint32_t OfferVersion = 0;
  uint32_t OfferRevision = 0;
  KeyExchangeOffer Offer;
  std::vector<uint16_t> Suites;
  uint32_t Flags = 0;
  void Read(ByteReader& in);
  void Write(PayloadWriter& out) const;
  // The suite ids in their wire form, two bytes each, little-endian.
  std::vector<uint8_t> SuiteBytes() const;
};

struct KeyReplyPayload {
  uint32_t AnswerLength = 0;
  uint32_t ConfirmationLength = 0;
  uint32_t Reserved = 0;
  uint16_t Suite = 0;
  KeyExchangeAnswer Answer;
  KeyConfirmation Confirmation;
  void Read(ByteReader& in);
  void Write(PayloadWriter& out) const;
};

struct KeyAnswerPayload {
  std::optional<KeyExchangeAnswer> Answer;
  uint16_t Suite = 0;
  void Write(PayloadWriter& out) const;
  void Read(ByteReader& in);
};

struct SignedKeyOfferPayload {
  std::optional<std::vector<uint8_t>> Prefix;
  KeyExchangeOffer Offer;
  std::vector<uint8_t> Suites;
  const NegotiationRecord* Record = nullptr;  // set by the reader before Read
  void Read(ByteReader& in);
  void Write(PayloadWriter& out) const;
};

// Lays a payload out into a fresh buffer.
template <class Payload>
std::vector<uint8_t> Serialize(const Payload& payload) {
  PayloadWriter out;
  payload.Write(out);
  return out.Take();
}

}  // namespace korvi::signin
