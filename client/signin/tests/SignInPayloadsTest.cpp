// The sign-in payloads against hand-made bytes: version ranges, payload lists,
// the method offer's attributes, the key-exchange payloads and the service names.
#include <gtest/gtest.h>

#include "foundation/clienterrors/ClientException.h"
#include "client/signin/ServiceNameCodes.h"
#include "client/signin/SignInPayloads.h"
#include "foundation/errors/ResultCodes.h"
#include "foundation/records/AttributeBuffer.h"

namespace korvi::signin {

using namespace result_code;
namespace {

// Reads one payload from the start of the bytes. It doesn't check that all of them were used, so a
// test that cares about leftovers must do so itself.
template <class Payload>
Payload ReadFrom(const std::vector<uint8_t>& bytes) {
  Payload payload;
  ByteReader in(bytes);
  payload.Read(in);
  return payload;
}

// Gives the error's code, or 0 when the action succeeds. Tests compare with an exact code where it
// matters and with "not 0" where any failure will do.
int32_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const KorviError& error) {
    return error.HResult();
  }
  return 0;
}

// The two magic bytes 01 F2 and a 16-bit count of 0.
std::vector<uint8_t> EmptyList() { return {0x01, 0xF2, 0x00, 0x00}; }

std::vector<uint8_t> VersionListBytes(uint32_t lowest, uint32_t highest) {
  PayloadWriter out;
  out.U32(lowest);
  out.U32(highest);
  // The byte length of the list that follows, which is the four bytes of EmptyList.
  out.U32(4);
  out.Bytes(EmptyList());
  return out.Take();
}

TEST(SignInPayloads, VersionRangesWithoutACommonVersionFail) {
  struct Case {
    uint32_t lowest, highest;
    bool passes;
  };
  // The results fit the test lowest <= 11 and highest >= 3. So 12..20 and 1..2 fail, while the
  // reversed range 11..3 passes, because the two ends are not compared with each other.
  const Case cases[] = {{11, 3, true}, {0, 11, true}, {3, 100, true}, {12, 20, false}, {1, 2, false}};
  for (const auto& c : cases) {
    const int32_t code = CodeOf([&] { ReadFrom<VersionedListPayload>(VersionListBytes(c.lowest, c.highest)); });
    EXPECT_EQ(code, c.passes ? 0 : kBadPayloadList) << c.lowest << ".." << c.highest;
  }
}

// With count 0 the parser stops after four bytes, so the stray byte behind them does no harm. A
// wrong first magic byte is refused even though the count is 0.
TEST(SignInPayloads, PayloadListWithCountZeroReadsNothingMoreAndAWrongMagicFails) {
  std::vector<uint8_t> bytes = EmptyList();
  bytes.push_back(0x99);  // not read
  EXPECT_TRUE(ParsePayloadList(bytes).empty());
  EXPECT_EQ(CodeOf([] { ParsePayloadList(std::vector<uint8_t>{0x02, 0xF2, 0, 0}); }), kBadStructure);
  // A count that promises more items than the bytes hold ends in end of data, not a huge reservation.
  EXPECT_NE(CodeOf([] { ParsePayloadList(std::vector<uint8_t>{0x01, 0xF2, 0xFF, 0xFF}); }), 0);
}

TEST(SignInPayloads, PayloadListItemsRoundTrip) {
  VersionedListPayload payload;
  payload.LowestVersion = 3;
  payload.HighestVersion = 11;
  // Two items with different numbers, so that the check of the second one also proves that the
  // order is kept.
  payload.Items = {TextEnvelope(7, "first", 1), TextEnvelope(8, "second", 2)};
  const auto read = ReadFrom<VersionedListPayload>(Serialize(payload));
  ASSERT_EQ(read.Items.size(), 2u);
  EXPECT_EQ(read.Items[1].Number1(), 8u);
}

// The announced length is separate from the text, so a test can set each freely. Both lengths come
// before both bodies: versions, text length, list length, text, list.
std::vector<uint8_t> VersionTextBytes(std::vector<uint8_t> text, uint32_t announced) {
  PayloadWriter out;
  out.U32(3);
  out.U32(11);
  out.U32(announced);
  out.U32(4);
  out.Bytes(text);
  out.Bytes(EmptyList());
  return out.Take();
}

TEST(SignInPayloads, VersionTextDropsItsTerminatorAndNeedsOne) {
  // The announced length counts the terminator: 3 bytes give the two letters of "hi", and a lone
  // zero byte gives an empty text.
  EXPECT_EQ(ReadFrom<VersionedTextPayload>(VersionTextBytes({'h', 'i', 0}, 3)).Text, "hi");
  EXPECT_EQ(ReadFrom<VersionedTextPayload>(VersionTextBytes({0}, 1)).Text, "");
  // A length of 0 leaves no room for the terminator, so it is an error and not another way to
  // write an empty text.
  EXPECT_NE(CodeOf([] { ReadFrom<VersionedTextPayload>(VersionTextBytes({}, 0)); }), 0);
}

// Layout: lowest version, highest version, byte length of the attribute block, then the block
// itself.
std::vector<uint8_t> MethodOfferBytes(const AttributeBuffer& attributes) {
  PayloadWriter out;
  out.U32(3);
  out.U32(11);
  out.U32(static_cast<uint32_t>(attributes.Data().size()));
  out.Bytes(attributes.Data());
  return out.Take();
}

// Attribute 1 names the method, and that name decides which other attributes are read. For an
// unknown method both Items and Parameters stay absent.
TEST(SignInPayloads, MethodOfferReadsItemsAndParametersByMethod) {
  AttributeBuffer other;
  other.AddText(1, "other");
  const auto plain = ReadFrom<MethodOfferPayload>(MethodOfferBytes(other));
  EXPECT_EQ(plain.MethodName, "other");
  EXPECT_FALSE(plain.Items);
  EXPECT_FALSE(plain.Parameters);

  AttributeBuffer methodB;
  methodB.AddText(1, kSignInMethodB);
  // Attribute 7 comes twice and the first text wins. Attributes 3 and 12 are not parameters of
  // this method, so the map ends up with a single entry.
  methodB.AddText(7, "first");
  methodB.AddText(7, "second");
  methodB.AddText(3, "ignored");
  methodB.AddText(12, "ignored too");
  const auto b = ReadFrom<MethodOfferPayload>(MethodOfferBytes(methodB));
  EXPECT_FALSE(b.Items);
  ASSERT_TRUE(b.Parameters);
  ASSERT_EQ(b.Parameters->size(), 1u);
  // The key comes from the third entry of the tag table, so moving entries in that table breaks
  // this line.
  EXPECT_EQ(b.Parameters->at(MethodParameterTags()[2].first), "first");

  AttributeBuffer methodAWithoutList;
  methodAWithoutList.AddText(1, kSignInMethodA);
  EXPECT_EQ(CodeOf([&] { ReadFrom<MethodOfferPayload>(MethodOfferBytes(methodAWithoutList)); }), kBadStructure);
  // The same buffer now gains the list and becomes valid. Items is then present but empty, which
  // is a different result from absent.
  methodAWithoutList.AddBytes(2, EmptyList());
  const auto a = ReadFrom<MethodOfferPayload>(MethodOfferBytes(methodAWithoutList));
  ASSERT_TRUE(a.Items);
  EXPECT_TRUE(a.Items->empty());

  // Has an attribute but no method name, and without a name there is nothing to choose the reading
  // by.
  AttributeBuffer nameless;
  nameless.AddText(5, "x");
  EXPECT_EQ(CodeOf([&] { ReadFrom<MethodOfferPayload>(MethodOfferBytes(nameless)); }), kBadStructure);
}

// The four fields have lengths 4, 1, 3 and 32 and different fill bytes, so swapped fields show up
// in a comparison.
KeyExchangeOffer SampleOffer() {
  return {std::vector<uint8_t>(4, 0xAA), {5}, std::vector<uint8_t>(3, 0xBB), std::vector<uint8_t>(32, 0xCC)};
}

TEST(SignInPayloads, KeyOfferWithThreeSuitesRoundTrips) {
  KeyOfferPayload payload;
  payload.OfferVersion = 3;
  payload.OfferRevision = 4;
  payload.Offer = SampleOffer();
  payload.Suites = {0x3333, 0x0102, 0xFFEE};
  payload.Flags = 1;
  const auto bytes = Serialize(payload);
  ByteReader header(bytes);
  // Skips two 32-bit numbers to reach the two lengths. Three suites of two bytes each make the
  // second length 6.
  header.Skip(8);
  EXPECT_EQ(header.U32(), OfferBlockLength(payload.Offer));
  EXPECT_EQ(header.U32(), 6u);
  const auto read = ReadFrom<KeyOfferPayload>(bytes);
  EXPECT_EQ(read.Suites, payload.Suites);
  EXPECT_EQ(read.Offer.Nonce, payload.Offer.Nonce);
  EXPECT_EQ(read.Flags, 1u);
}

TEST(SignInPayloads, KeyOfferWithTooFewOrAnOddNumberOfSuiteBytesFails) {
  KeyOfferPayload payload;
  payload.Offer = SampleOffer();
  // Two suites make four suite bytes, announced at offset 12: eight bytes of version numbers, then
  // the four-byte offer length.
  payload.Suites = {1, 2};
  auto bytes = Serialize(payload);
  auto shortened = bytes;
  // Works on a copy, since the full bytes are needed again for the odd-length case.
  shortened.pop_back();
  EXPECT_NE(CodeOf([&] { ReadFrom<KeyOfferPayload>(shortened); }), 0);
  // Changes the low byte of the little-endian length from 4 to 3, which can't be split into whole
  // 16-bit suites.
  bytes[12] = 3;  // suite length 3
  EXPECT_EQ(CodeOf([&] { ReadFrom<KeyOfferPayload>(bytes); }), kBadStructure);
}

TEST(SignInPayloads, KeyAnswerStartsWithItsBlockLength) {
  KeyAnswerPayload payload;
  payload.Answer = KeyExchangeAnswer{std::vector<uint8_t>(256, 1), std::vector<uint8_t>(32, 2)};
  payload.Suite = 0x3333;
  const auto bytes = Serialize(payload);
  ByteReader in(bytes);
  // 256 + 32 bytes of data plus 8 make 296, which matches a four-byte length in front of each
  // part.
  EXPECT_EQ(in.U32(), 296u);
  EXPECT_EQ(in.U32(), 0u);
  EXPECT_EQ(in.U16(), 0x3333);
  // The 10 bytes ahead of the block are two 32-bit numbers and the 16-bit suite.
  EXPECT_EQ(bytes.size(), 10u + 296u);
}

TEST(SignInPayloads, KeyReplyRoundTripsItsFieldsAsStored) {
  KeyReplyPayload payload;
  payload.Answer = {std::vector<uint8_t>(8, 1), std::vector<uint8_t>(32, 2)};
  payload.Confirmation = {std::vector<uint8_t>(32, 3), std::vector<uint8_t>(20, 4)};
  // The value disagrees with the answer above on purpose: a reader that worked the length out
  // again would not return 77.
  payload.AnswerLength = 77;  // stored, not checked
  payload.Suite = 0x1234;
  const auto read = ReadFrom<KeyReplyPayload>(Serialize(payload));
  EXPECT_EQ(read.AnswerLength, 77u);
  EXPECT_EQ(read.Suite, 0x1234);
  EXPECT_EQ(read.Confirmation.Proof, payload.Confirmation.Proof);
}

// A prefix that was never set must come back as absent, not as an empty value.
TEST(SignInPayloads, SignedKeyOfferWithoutPrefixOrSuites) {
  SignedKeyOfferPayload payload;
  payload.Offer = SampleOffer();
  const auto read = ReadFrom<SignedKeyOfferPayload>(Serialize(payload));
  EXPECT_FALSE(read.Prefix);
  EXPECT_TRUE(read.Suites.empty());
  EXPECT_EQ(read.Offer.Prime, payload.Offer.Prime);
}

TEST(SignInPayloads, BlocksLongerThanThePayloadHoldWhatRemains) {
  // The length field reads 0x7FFFFFFF, but three bytes follow. The block is cut to those three
  // instead of failing or reserving the announced size.
  const std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
  EXPECT_EQ(ReadFrom<BytesPayload>(bytes).Data, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(SignInPayloads, TripleAndTextAttributesLayouts) {
  TripleValuePayload triple;
  // The third number is left at its default, which gives the last four zero bytes.
  triple.First = 11;
  triple.Second = 11;
  EXPECT_EQ(Serialize(triple), (std::vector<uint8_t>{11, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0}));
  // After the block length, each attribute is a 16-bit tag, a 16-bit text length and the text.
  // Tags 3, 4 and 12 take 5, 6 and 4 bytes, 15 in all. The empty text still gets its tag and a
  // length of 0.
  const auto bytes = Serialize(TextAttributesPayload{"a", "bc", ""});
  EXPECT_EQ(bytes, (std::vector<uint8_t>{15, 0, 0, 0, 3, 0, 1, 0, 'a', 4, 0, 2, 0, 'b', 'c', 12, 0, 0, 0}));
}

TEST(ServiceNameCodes, CodesCounterpartsAndAliases) {
  const auto& n = ServiceNameCodes::kNames;
  EXPECT_EQ(ServiceNameCodes::GetCode(n[4]), 10);
  // Counterparts are not always mutual: the second name leads to the first, but the first leads to
  // the third.
  EXPECT_EQ(ServiceNameCodes::GetCounterpart(n[4]), n[3]);
  EXPECT_EQ(ServiceNameCodes::GetCounterpart(n[1]), n[0]);
  EXPECT_EQ(ServiceNameCodes::GetCounterpart(n[0]), n[2]);
  // One code for each name, in table order. A name added to the table needs its code here, or the
  // loop reads past the end of this array. The second and third names share code 2, so a code
  // doesn't always lead back to one name.
  const int32_t codes[] = {1, 2, 2, 9, 10, 31, 30};
  for (std::size_t i = 0; i < n.size(); ++i) EXPECT_EQ(ServiceNameCodes::GetCode(n[i]), codes[i]);
  std::string shouted(n[0]);
  // The cast matters because std::toupper is undefined for negative char values. The upper-case
  // name must then be refused, as lookups are case-sensitive.
  for (auto& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_THROW(ServiceNameCodes::GetCode(shouted), ClientException);
  EXPECT_THROW(ServiceNameCodes::GetCounterpart("nothing"), ClientException);
  // Unlike the other two lookups, this one answers an unknown name with an empty list instead of
  // throwing.
  EXPECT_TRUE(ServiceNameCodes::GetAliases("nothing").empty());
  auto aliases = ServiceNameCodes::GetAliases(n[4]);
  ASSERT_EQ(aliases.size(), 1u);
  // Changes the returned list to show that the caller holds a copy and the table stays as it was.
  aliases.push_back("changed");
  EXPECT_EQ(ServiceNameCodes::GetAliases(n[4]).size(), 1u);
}

}  // namespace
}  // namespace korvi::signin
