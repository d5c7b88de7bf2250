/*
 * Converts the sign-in payloads between their structs and their bytes. Payloads typically start
 * with fixed number fields, including the lengths of the blocks that follow, so a writer must know
 * each block's size before it puts out the first byte. Readers take the fields in the same order
 * and cut each block to what the payload still holds, then fail explicitly where a short block
 * cannot be accepted. Payload lists, key offers, answers and confirmations have shared helpers, so
 * that the payloads carrying them agree on one layout.
 */
#include "client/signin/SignInPayloads.h"

#include <algorithm>

#include "foundation/clienterrors/ClientException.h"
#include "client/signin/SignInLimits.h"
#include "foundation/errors/ResultCodes.h"
#include "foundation/platform/PlatformFacts.h"
#include "foundation/records/AttributeBuffer.h"
#include "protocol/wire/ByteWriter.h"

namespace korvi::signin {

using namespace result_code;
namespace {

constexpr uint16_t kMethodNameAttribute = 1;
constexpr uint16_t kMethodItemsAttribute = 2;
constexpr uint16_t kFirstTextAttribute = 3;
constexpr uint16_t kSecondTextAttribute = 4;
constexpr uint16_t kThirdTextAttribute = 12;

// A block of announced length: at most what remains.
std::vector<uint8_t> ReadBlock(ByteReader& in, uint32_t length) {
  // An announced length of 100 with 12 bytes left gives a 12-byte block, not an error and not a
  // 100-byte allocation. A caller that needs the full length has to check it itself.
  const auto bytes = in.Bytes(std::min<std::size_t>(length, in.Remaining()));
  return {bytes.begin(), bytes.end()};
}

std::string ToText(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<uint8_t> EnvelopeBytes(const TextEnvelope& envelope) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(envelope.EnvelopeLength()));
  ByteWriter writer(bytes);
  envelope.WriteEnvelope(writer);
  return bytes;
}

uint32_t Length32(std::size_t size) { return static_cast<uint32_t>(size); }

}  // namespace

// Reading and writing a method offer both walk this one table, so a name cannot get different tags
// in the two directions. Its order is also the order in which parameters are written. Tags 1 and 2
// are already used in the same attribute buffer for the method name and the item list.
const std::vector<std::pair<std::string, uint16_t>>& MethodParameterTags() {
  static const std::vector<std::pair<std::string, uint16_t>> tags = {
      {"Realm", 5}, {"Domain", 6}, {"Server", 7}, {"Service", 8}, {"Policy", 9}, {"Expiry", 10}, {"Locale", 11}};
  return tags;
}

std::vector<TextEnvelope> ParsePayloadList(std::span<const uint8_t> bytes) {
  ByteReader in(bytes);
  return ParsePayloadList(in);
}

std::vector<TextEnvelope> ParsePayloadList(ByteReader& in) {
  // The magic is checked before the count is read, so bytes that are not a list fail before any
  // item is parsed.
  if (in.U16() != kPayloadListMagic) throw ResultCodeTextException(kBadStructure);
  const uint16_t count = in.U16();
  std::vector<TextEnvelope> items;
  // Each item has a 20-byte header, so the count cannot promise more than the bytes hold.
  items.reserve(std::min<std::size_t>(count, in.Remaining() / TextEnvelope::kHeaderBytes));
  // Each item takes its own bytes from the shared reader, so the reader ends just after the last
  // item.
  for (uint16_t i = 0; i < count; ++i) items.emplace_back(in);
  return items;
}

void WritePayloadList(PayloadWriter& out, const std::vector<TextEnvelope>& items) {
  out.U16(kPayloadListMagic);
  // The count field has 16 bits, so a list passed here must hold at most 65535 items.
  out.U16(static_cast<uint16_t>(items.size()));
  for (const auto& item : items) out.Bytes(EnvelopeBytes(item));
}

void ReadVersionRange(ByteReader& in, uint32_t& lowest, uint32_t& highest) {
  lowest = in.U32();
  highest = in.U32();
  // The peer's range must overlap versions 3 to 11. A range of 9 to 14 passes, while 12 to 15
  // fails the first test and 1 to 2 the second. The outputs are already set when this throws.
  if (lowest > kHighestVersion || highest < kLowestVersion) throw ResultCodeTextException(kBadPayloadList);
}

void VersionedListPayload::Read(ByteReader& in) {
  ReadVersionRange(in, LowestVersion, HighestVersion);
  // This word is the list's byte length. It is read only to step past it, because the list carries
  // its own item count.
  in.U32();
  Items = ParsePayloadList(in);
}

void VersionedListPayload::Write(PayloadWriter& out) const {
  // The list goes into its own writer first because its byte length precedes it in the payload.
  PayloadWriter list;
  WritePayloadList(list, Items);
  out.U32(LowestVersion);
  out.U32(HighestVersion);
  out.U32(Length32(list.Data().size()));
  out.Bytes(list.Data());
}

void VersionedTextPayload::Read(ByteReader& in) {
  ReadVersionRange(in, LowestVersion, HighestVersion);
  const uint32_t textLength = in.U32();
  in.U32();
  const auto text = ReadBlock(in, textLength);
  // Without this check, size() - 1 below would wrap around for an empty block.
  if (text.empty()) throw ResultCodeException(kBadStructure, "version text without its terminating byte");
  // The announced length counts the terminating byte, so a length of 5 gives 4 characters. The
  // last byte is dropped whatever its value.
  Text = ToText(std::span(text).first(text.size() - 1));
  Items = ParsePayloadList(in);
}

void MethodOfferPayload::Read(ByteReader& in) {
  ReadVersionRange(in, LowestVersion, HighestVersion);
  const uint32_t length = in.U32();
  const AttributeBuffer attributes(ReadBlock(in, length));
  if (!attributes.TryGetText(kMethodNameAttribute, MethodName)) throw ResultCodeTextException(kBadStructure);
  // Cleared first so that a payload object read twice does not keep the list or parameters of the
  // earlier offer.
  Items.reset();
  Parameters.reset();
  if (MethodName == kSignInMethodA) {
    std::vector<uint8_t> list;
    // Only method A must bring an item list; for any other method the attribute is ignored and
    // Items stays unset.
    if (!attributes.TryGetBytes(kMethodItemsAttribute, list)) throw ResultCodeTextException(kBadStructure);
    Items = ParsePayloadList(list);
  }
  if (MethodName == kSignInMethodA || MethodName == kSignInMethodB) {
    // For methods A and B the map exists even when no parameter was sent, so an empty map means
    // "none given" and an unset one means another method.
    Parameters.emplace();
    for (const auto& [name, type] : MethodParameterTags()) {
      std::string value;
      if (attributes.TryGetText(type, value)) (*Parameters)[name] = value;
    }
  }
}

void MethodOfferPayload::Write(PayloadWriter& out) const {
  AttributeBuffer attributes;
  attributes.AddText(kMethodNameAttribute, MethodName);
  // What is written depends on which optionals are set, not on MethodName. A method A offer
  // without Items would be refused by Read.
  if (Items) {
    PayloadWriter list;
    WritePayloadList(list, *Items);
    attributes.AddBytes(kMethodItemsAttribute, list.Data());
  }
  if (Parameters) {
    for (const auto& [name, type] : MethodParameterTags()) {
      // The lookup runs from the tag table, so a parameter whose name is not in the table is not
      // sent.
      const auto found = Parameters->find(name);
      if (found != Parameters->end()) attributes.AddText(type, found->second);
    }
  }
  out.U32(LowestVersion);
  out.U32(HighestVersion);
  out.U32(Length32(attributes.Data().size()));
  out.Bytes(attributes.Data());
}

void EnvelopeTokenPayload::Write(PayloadWriter& out) const {
  int32_t first = 0, second = 0, third = 0;
  // The three values come from the running platform, not from the Platform field that Read fills,
  // so writing a payload that was read does not repeat the sender's values.
  PlatformFacts::Current()->GetFixedTriple(first, second, third);
  WriteWithPlatformValues(out, first, second, third);
}

void EnvelopeTokenPayload::WriteWithPlatformValues(PayloadWriter& out, int32_t first, int32_t second,
                                                   int32_t third) const {
  const TextEnvelope envelope(static_cast<uint32_t>(Value), Text, 0);
  const auto envelopeBytes = EnvelopeBytes(envelope);
  out.I32(first);
  out.I32(second);
  out.I32(third);
  out.U32(Length32(envelopeBytes.size()));
  out.U32(Length32(Token.size()));
  out.Bytes(envelopeBytes);
  out.Bytes(Token);
}

void EnvelopeTokenPayload::Read(ByteReader& in) {
  for (auto& value : Platform) value = in.I32();
  const uint32_t envelopeLength = in.U32();
  const uint32_t tokenLength = in.U32();
  const auto envelopeBytes = ReadBlock(in, envelopeLength);
  // The envelope gets a reader over its own block, so parsing it cannot run into the token, which
  // starts right after the announced envelope length.
  ByteReader envelopeIn(envelopeBytes);
  const TextEnvelope envelope(envelopeIn);
  Value = static_cast<int32_t>(envelope.Number1());
  Text = envelope.Text();
  // At most one terminator is removed, and text that arrives without one is kept whole.
  if (!Text.empty() && Text.back() == TextEnvelope::kTerminator) Text.pop_back();
  Token = ReadBlock(in, tokenLength);
}

void BytesPayload::Read(ByteReader& in) { Data = ReadBlock(in, in.U32()); }

void BytesPayload::Write(PayloadWriter& out) const {
  out.U32(Length32(Data.size()));
  out.Bytes(Data);
}

void TripleValuePayload::Write(PayloadWriter& out) const {
  out.U32(First);
  out.U32(Second);
  out.U32(Reserved);
}

void TripleValuePayload::Read(ByteReader& in) {
  First = in.U32();
  Second = in.U32();
  Reserved = in.U32();
}

void TextAttributesPayload::Write(PayloadWriter& out) const {
  AttributeBuffer attributes;
  attributes.AddText(kFirstTextAttribute, First);
  attributes.AddText(kSecondTextAttribute, Second);
  attributes.AddText(kThirdTextAttribute, Third);
  out.U32(Length32(attributes.Data().size()));
  out.Bytes(attributes.Data());
}

void TextAttributesPayload::Read(ByteReader& in) {
  const AttributeBuffer attributes(ReadBlock(in, in.U32()));
  // The results are ignored on purpose of layout: a missing attribute does not fail the record.
  attributes.TryGetText(kFirstTextAttribute, First);
  attributes.TryGetText(kSecondTextAttribute, Second);
  attributes.TryGetText(kThirdTextAttribute, Third);
}

uint32_t OfferBlockLength(const KeyExchangeOffer& offer) {
  // The 16 is the four 4-byte length words. A 256-byte prime, 1-byte generator, 256-byte public
  // value and 32-byte nonce give 16 + 545 = 561.
  return Length32(16 + offer.Prime.size() + offer.Generator.size() + offer.PublicValue.size() +
                  offer.Nonce.size());
}

void WriteOfferBlock(PayloadWriter& out, const KeyExchangeOffer& offer) {
  // All four lengths come before the first field's bytes, and both loops must keep the same field
  // order, which ReadOfferBlock relies on.
  for (const auto* field : {&offer.Prime, &offer.Generator, &offer.PublicValue, &offer.Nonce})
    out.U32(Length32(field->size()));
  for (const auto* field : {&offer.Prime, &offer.Generator, &offer.PublicValue, &offer.Nonce}) out.Bytes(*field);
}

void ReadOfferBlock(ByteReader& in, KeyExchangeOffer& offer) {
  uint32_t lengths[4];
  for (auto& length : lengths) length = in.U32();
  offer.Prime = ReadBlock(in, lengths[0]);
  offer.Generator = ReadBlock(in, lengths[1]);
  offer.PublicValue = ReadBlock(in, lengths[2]);
  offer.Nonce = ReadBlock(in, lengths[3]);
}

uint32_t AnswerBlockLength(const KeyExchangeAnswer& answer) {
  return Length32(8 + answer.PublicValue.size() + answer.Nonce.size());
}

void WriteAnswerBlock(PayloadWriter& out, const KeyExchangeAnswer& answer) {
  out.U32(Length32(answer.PublicValue.size()));
  out.U32(Length32(answer.Nonce.size()));
  out.Bytes(answer.PublicValue);
  out.Bytes(answer.Nonce);
}

void ReadAnswerBlock(ByteReader& in, KeyExchangeAnswer& answer) {
  const uint32_t publicLength = in.U32();
  const uint32_t nonceLength = in.U32();
  answer.PublicValue = ReadBlock(in, publicLength);
  answer.Nonce = ReadBlock(in, nonceLength);
}

uint32_t ConfirmationBlockLength(const KeyConfirmation& confirmation) {
  return Length32(8 + confirmation.Random.size() + confirmation.Proof.size());
}

void WriteConfirmationBlock(PayloadWriter& out, const KeyConfirmation& confirmation) {
  out.U32(Length32(confirmation.Random.size()));
  out.U32(Length32(confirmation.Proof.size()));
  out.Bytes(confirmation.Random);
  out.Bytes(confirmation.Proof);
}

void ReadConfirmationBlock(ByteReader& in, KeyConfirmation& confirmation) {
  const uint32_t randomLength = in.U32();
  const uint32_t proofLength = in.U32();
  confirmation.Random = ReadBlock(in, randomLength);
  confirmation.Proof = ReadBlock(in, proofLength);
}

void KeyOfferPayload::Read(ByteReader& in) {
  OfferVersion = in.U32();
  OfferRevision = in.U32();
  // Steps past the offer block's total length; the block's own four length words mark where its
  // fields end.
  in.U32();
  const uint32_t suiteBytes = in.U32();
  Flags = in.U32();
  Offer = {};
  ReadOfferBlock(in, Offer);
  // The suite list is checked rather than cut short. An offer block that used up the payload also
  // fails here when a suite list was announced, since nothing is left for it.
  if (!in.Has(suiteBytes)) throw ResultCodeException(kBadStructure, "key offer shorter than its suite list");
  // A sender always writes whole ids; half of one is a broken offer.
  if (suiteBytes % 2 != 0) throw ResultCodeException(kBadStructure, "key offer with an odd suite list length");
  ByteReader suites(in.Bytes(suiteBytes));
  Suites.clear();
  while (suites.Remaining() > 0) Suites.push_back(suites.U16());
}

std::vector<uint8_t> KeyOfferPayload::SuiteBytes() const {
  PayloadWriter out;
  // Ids go out low byte first, so the single id 0x0102 becomes the bytes 02 01.
  for (uint16_t id : Suites) out.U16(id);
  return out.Take();
}

void KeyOfferPayload::Write(PayloadWriter& out) const {
  out.U32(OfferVersion);
  out.U32(OfferRevision);
  out.U32(OfferBlockLength(Offer));
  out.U32(Length32(2 * Suites.size()));
  out.U32(Flags);
  WriteOfferBlock(out, Offer);
  out.Bytes(SuiteBytes());
}

void KeyReplyPayload::Read(ByteReader& in) {
  AnswerLength = in.U32();
  ConfirmationLength = in.U32();
  Reserved = in.U32();
  Suite = in.U16();
  Answer = {};
  Confirmation = {};
  ReadAnswerBlock(in, Answer);
  ReadConfirmationBlock(in, Confirmation);
}

void KeyReplyPayload::Write(PayloadWriter& out) const {
  // Both lengths are written as stored, not computed here, so the caller must set them from
  // AnswerBlockLength and ConfirmationBlockLength first.
  out.U32(AnswerLength);
  out.U32(ConfirmationLength);
  out.U32(Reserved);
  out.U16(Suite);
  WriteAnswerBlock(out, Answer);
  WriteConfirmationBlock(out, Confirmation);
}

void KeyAnswerPayload::Write(PayloadWriter& out) const {
  // An unset answer is sent as an empty one: its block is just two zero length words, so the
  // length field says 8. Read always sets Answer, so the two cases look alike to the receiver.
  const KeyExchangeAnswer answer = Answer.value_or(KeyExchangeAnswer{});
  out.U32(AnswerBlockLength(answer));
  out.U32(0);
  out.U16(Suite);
  WriteAnswerBlock(out, answer);
}

void KeyAnswerPayload::Read(ByteReader& in) {
  in.U32();
  in.U32();
  Suite = in.U16();
  Answer.emplace();
  ReadAnswerBlock(in, *Answer);
}

void SignedKeyOfferPayload::Read(ByteReader& in) {
  const uint32_t prefixLength = in.U32();
  in.U32();
  const uint32_t suiteLength = in.U32();
  Prefix.reset();
  // Zero length leaves Prefix unset. Write sends 0 for both an unset and an empty prefix, so an
  // empty one reads back as unset.
  if (prefixLength > 0) Prefix = ReadBlock(in, prefixLength);
  Offer = {};
  ReadOfferBlock(in, Offer);
  // Suites stay raw bytes here, unlike in KeyOfferPayload, and are written back unchanged.
  Suites = ReadBlock(in, suiteLength);
}

void SignedKeyOfferPayload::Write(PayloadWriter& out) const {
  out.U32(Length32(Prefix ? Prefix->size() : 0));
  out.U32(OfferBlockLength(Offer));
  out.U32(Length32(Suites.size()));
  if (Prefix) out.Bytes(*Prefix);
  WriteOfferBlock(out, Offer);
  out.Bytes(Suites);
}

}  // namespace korvi::signin
