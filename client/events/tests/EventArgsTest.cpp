/*
 * Pins down the event records and the holder types by building them directly and reading their
 * fields back. One test goes further and sends a peer failure through an Event, from the raw
 * report to the exception a subscriber catches. The others cover exact name matching, equality by
 * key, chunk size limits, which of two forms a record carries, and the separation of record types
 * that share a value type.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <unordered_set>

#include "foundation/clienterrors/ClientException.h"
#include "client/events/ChunkHolder.h"
#include "client/events/ConnectionEventArgs.h"
#include "client/events/EngineEventArgs.h"
#include "client/events/IntKeyedEntry.h"
#include "client/events/SignInMethodNames.h"
#include "client/events/ValueEventArgs.h"
#include "foundation/core/Event.h"
#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

TEST(ConnectionEventArgsTest, EmptyRecordHasNothingAndIsNotTheDirectMethod) {
  const ConnectionEventArgs args;
  EXPECT_EQ(args.Error, nullptr);
  EXPECT_FALSE(args.Text.has_value());
  EXPECT_FALSE(args.Value.has_value());
  EXPECT_FALSE(args.IsDirectSignIn());
}

// The near misses matter: a missing name, an empty one, a longer one with the right start and one
// in lower case must all fail.
TEST(ConnectionEventArgsTest, DirectMethodIsAnExactMatch) {
  const struct {
    std::optional<std::string> text;
    bool direct;
  } cases[] = {
      {std::nullopt, false},
      {std::string(), false},
      {std::string(sign_in_method::kDirect), true},
      {std::string(sign_in_method::kDirect) + "X", false},
      {std::string(sign_in_method::kNegotiate), false},
      {std::string("direct"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConnectionEventArgs(nullptr, c.text, {}).IsDirectSignIn(), c.direct) << c.text.value_or("(null)");
  }
}

// Follows value 7 and code 0xC004C001 from the report into a ResultCodePairException, through the
// event as an exception_ptr, and out again in the subscriber.
TEST(ConnectionEventArgsTest, CarriesThePeerFailureThroughTheSharedEvent) {
  Event<ConnectionEventArgs> peerFailure;
  // Both start at 0, which differs from the expected values, so the test fails if the subscriber
  // is not called.
  uint32_t seenValue = 0;
  int32_t seenCode = 0;
  auto subscription = peerFailure.Subscribe([&](const ConnectionEventArgs& args) {
    try {
      // An exception_ptr cannot be inspected directly; rethrowing it is the way to get the typed
      // exception back.
      std::rethrow_exception(args.Error);
    } catch (const ResultCodePairException& e) {
      seenValue = e.Value();
      seenCode = e.Code();
    }
  });
  const UInt32PairEventArgs report(7, 0xC004C001);
  peerFailure.RaiseWith(
      [&] { return ConnectionEventArgs(std::make_exception_ptr(ResultCodePairException(report.Value, report.Code))); });
  EXPECT_EQ(seenValue, 7u);
  // The code comes back signed, so the expected value needs the same cast to compare equal bit for
  // bit.
  EXPECT_EQ(seenCode, static_cast<int32_t>(0xC004C001));
}

// Entries a and b share key 5 but hold items of different types, while a and c share the item but
// not the key.
TEST(IntKeyedEntryTest, EqualByKeyWhateverTheItem) {
  const IntKeyedEntry a(5, std::string("first"));
  const IntKeyedEntry b(5, 42);
  const IntKeyedEntry c(6, std::string("first"));
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_EQ(a.HashCode(), b.HashCode());
  // Equal entries must hash alike, or the unordered_set below could keep both.
  EXPECT_EQ(std::hash<IntKeyedEntry>{}(a), std::hash<IntKeyedEntry>{}(b));
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(a.Equals(Reference(b)));
  EXPECT_FALSE(a.Equals(Reference(c)));
  EXPECT_FALSE(a.Equals(Reference()));         // null
  // Equals looks for an IntKeyedEntry inside the reference, so a bare 5 is no match although it
  // equals the key.
  EXPECT_FALSE(a.Equals(Reference(int32_t{5})));  // another type with the same value
  // Entry b counts as a duplicate of a and is not inserted, which leaves keys 5 and 6.
  std::unordered_set<IntKeyedEntry> set{a, b, c};
  EXPECT_EQ(set.size(), 2u);
}

// Ten source bytes fill the start of the 240-byte area, and the remaining 230 must be zero.
TEST(ChunkHolderTest, SourceAtTheStartOfAZeroFilledArea) {
  const std::vector<uint8_t> source{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const ChunkHolder holder(3, 9, source);
  EXPECT_EQ(holder.Data.size(), 240u);
  EXPECT_TRUE(std::equal(source.begin(), source.end(), holder.Data.begin()));
  EXPECT_TRUE(std::all_of(holder.Data.begin() + 10, holder.Data.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(holder.Kind, 3);
  EXPECT_EQ(holder.Flag, 9);
}

// Shifting 0x81020304 right by 24 bits leaves 0x81; the lower three bytes are ignored. The flag
// byte is copied out and also stays in Data as its first byte.
TEST(ChunkHolderTest, HeaderFormTakesKindFromTopByteAndFlagFromFirstSourceByte) {
  const std::vector<uint8_t> source{0x5A, 0x01};
  const ChunkHolder holder(0x81020304u, source);
  EXPECT_EQ(holder.Kind, 0x81);
  EXPECT_EQ(holder.Flag, 0x5A);
  EXPECT_EQ(holder.Data[0], 0x5A);
  EXPECT_EQ(holder.Data[1], 0x01);
}

TEST(ChunkHolderTest, TwoHundredFortyBytesFitOneMoreDoesNot) {
  const std::vector<uint8_t> full(240, 0xEE);
  // The last byte of the area is 0xEE only if all 240 bytes were copied.
  EXPECT_EQ(ChunkHolder(0, 0, full).Data.back(), 0xEE);
  EXPECT_EQ(ChunkHolder(0u, full).Flag, 0xEE);
  const std::vector<uint8_t> tooLong(241, 0xEE);
  EXPECT_THROW(ChunkHolder(0, 0, tooLong), InvalidArgumentError);
  EXPECT_THROW(ChunkHolder(0u, tooLong), InvalidArgumentError);
  // An empty source fails only in the header form, which needs a first byte for the flag. The form
  // with an explicit flag accepts it and leaves Data all zero.
  EXPECT_THROW(ChunkHolder(0u, std::span<const uint8_t>()), InvalidArgumentError);
  EXPECT_EQ(ChunkHolder(1, 2, std::span<const uint8_t>()).Data, (std::array<uint8_t, 240>{}));
}

// The half that was not given keeps its default, so Value is 0 beside an identifier and Id is
// empty beside a value.
TEST(EngineEventArgsTest, OptionalIdSaysWhichFormItCarries) {
  const Guid id{0x01020304, 5, 6, {7, 8, 9, 10, 11, 12, 13, 14}};
  const OptionalIdEventArgs fromId(id);
  EXPECT_TRUE(fromId.HasId);
  EXPECT_EQ(fromId.Id, id);
  EXPECT_EQ(fromId.Value, 0);
  const OptionalIdEventArgs fromValue(int64_t{77});
  EXPECT_FALSE(fromValue.HasId);
  EXPECT_TRUE(fromValue.Id.IsEmpty());
  EXPECT_EQ(fromValue.Value, 77);
}

// The type of the first argument, Guid or int64_t, selects the form. The derived record inherits
// both constructors and must fill the same fields.
TEST(EngineEventArgsTest, SessionEstablishedFormsAndTheDerivedRecord) {
  const Guid id{1, 2, 3, {}};
  const Guid id2{4, 5, 6, {}};
  const Guid id3{7, 8, 9, {}};
  const SessionEstablishedExEventArgs withId(id, 12, id2, id3, std::string("r1"), {}, 3, {});
  EXPECT_TRUE(withId.HasId);
  EXPECT_EQ(withId.Id, id);
  EXPECT_EQ(withId.Value, 0);
  EXPECT_EQ(withId.Number, 12);
  EXPECT_EQ(withId.Id2, id2);
  EXPECT_EQ(withId.Id3, id3);
  // any_cast needs the exact stored type, which is why r1 is passed as a std::string and not as a
  // bare literal.
  EXPECT_EQ(std::any_cast<std::string>(withId.R1), "r1");
  EXPECT_EQ(std::any_cast<int>(withId.R3), 3);
  const SessionEstablishedEventArgs withValue(int64_t{-5}, 1, id2, id3, {}, {}, {}, {});
  EXPECT_FALSE(withValue.HasId);
  EXPECT_EQ(withValue.Value, -5);
  EXPECT_TRUE(withValue.Id.IsEmpty());
}

TEST(EngineEventArgsTest, ByteIntSetFlagFormLeavesTheRestZero) {
  const ByteIntSetEventArgs flagOnly(1);
  EXPECT_EQ(flagOnly.First, 1);
  EXPECT_EQ(flagOnly.Second, 0);
  // The bitwise OR of the six values is 0 only when each of them is 0.
  EXPECT_EQ(flagOnly.V1 | flagOnly.V2 | flagOnly.V3 | flagOnly.V4 | flagOnly.V5 | flagOnly.V6, 0);
  const ByteIntSetEventArgs full(1, 2, 3, 4, 5, 6, 7, 8);
  EXPECT_EQ(full.Second, 2);
  EXPECT_EQ(full.V6, 8);
}

// The tag parameter keeps aliases with the same value type apart, so mixing them up fails to
// compile. These static_asserts are checked when the test is built, not when it runs.
TEST(ValueEventArgsTest, RecordsAreTypesOfTheirOwn) {
  static_assert(!std::is_same_v<IntEventArgs, IntValueEventArgs>);
  static_assert(!std::is_same_v<UInt32EventArgs, UInt32ResultEventArgs>);
  static_assert(!std::is_same_v<SessionInfoEventArgs, SessionDescriptorEventArgs>);
  // Value() returns a const reference, so assigning through it must be rejected.
  static_assert(!std::is_assignable_v<decltype(std::declval<IntEventArgs&>().Value())&, int32_t>,
                "read-only records offer no setter");
  EXPECT_EQ(IntEventArgs(-3).Value(), -3);
  EXPECT_EQ(OptionalIntEventArgs().Value, 0);
  EXPECT_FALSE(OptionalObjectEventArgs().Value.has_value());
  const ObjectPairEventArgs pair(std::string("a"), 2);
  EXPECT_EQ(std::any_cast<int>(pair.Second), 2);
}

}  // namespace
}  // namespace korvi
