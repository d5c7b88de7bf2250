/*
 * Runs the version and random-text helpers over tables of fixed inputs, and checks the remaining
 * answers on real IosPlatform objects. What the running system says differs between machines, so
 * those tests compare answers with each other or ask just for a plausible value.
 */
#include "foundation/platform/IosPlatform.h"

#include <gtest/gtest.h>

#include "foundation/core/KorviError.h"
#include "foundation/platform/SystemRelayLookup.h"

namespace korvi {
namespace {

// The second case loses the prefix, everything from the first parenthesis on and the spaces around
// what is left.
TEST(IosPlatformTest, VersionTextKeepsJustTheNumber) {
  struct Case {
    const char* descriptive;
    const char* text;
  };
  const Case cases[] = {
      {"Version 16.2 (Build 20C65)", "16.2"},
      {"Version  15.7.9  (Build 19H12) (x)", "15.7.9"},
      {"  6.1.0 ", "6.1.0"},
      {"Version 17", "17"},
      {"version 1.2", "version 1.2"},  // the prefix is matched exactly
      {"(only a build)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(IosPlatform::OsVersionTextFrom(c.descriptive), c.text) << c.descriptive;
}

// Two parts get build 0, while one part, four parts or an empty text give 10.0.0 instead of an
// error. Spaces around a number and a sign before it are accepted.
TEST(IosPlatformTest, VersionParsing) {
  struct Case {
    const char* text;
    VersionNumber version;
  };
  const Case cases[] = {
      {"16.2", {16, 2, 0}},  {"15.7.9", {15, 7, 9}}, {"17", {10, 0, 0}},     {"1.2.3.4", {10, 0, 0}},
      {"", {10, 0, 0}},      {" 6 . 1 ", {6, 1, 0}}, {"+7.-1", {7, -1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(IosPlatform::ParseOsVersionText(c.text), c.version) << c.text;
  // Each text has two or three parts, one of them empty, not a number or, as 99999999999, beyond
  // 32 bits.
  for (const char* text : {"16.x", "16.", ".2", "1.2.b", "99999999999.1"})
    EXPECT_THROW(IosPlatform::ParseOsVersionText(text), FormatError) << text;
}

TEST(IosPlatformTest, RunningSystemsVersionParses) {
  IosPlatform platform;
  const VersionNumber version = platform.ParseOsVersion();
  EXPECT_EQ(platform.OsVersionString(), version.ToString());
  EXPECT_GT(version.major, 0);
}

TEST(IosPlatformTest, RandomTextLengthsRoundUpToFour) {
  struct Case {
    int32_t length;
    std::size_t characters;
  };
  // 30 gives (30 + 3) / 4 = 8 groups, so 24 bytes and 32 characters; -3 gives no bytes and an
  // empty text.
  const Case cases[] = {{1, 4}, {4, 4}, {5, 8}, {30, 32}, {0, 0}, {-3, 0}};
  for (const Case& c : cases) {
    const std::string text = IosPlatform::CreateRandomText(c.length);
    EXPECT_EQ(text.size(), c.characters) << c.length;
    // The byte count is a multiple of three, so Base64 needs no = padding and the alphabet can
    // leave it out.
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
              std::string::npos)
        << text;
  }
  // (-7 + 3) / 4 is -1, which would ask for -3 bytes.
  EXPECT_THROW(IosPlatform::CreateRandomText(-7), InvalidArgumentError);
}

TEST(IosPlatformTest, ClientTokenIsMadeOncePerObject) {
  IosPlatform first;
  IosPlatform second;
  const std::string token = first.ClientToken();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(first.ClientToken(), token);
  // Two tokens of 24 random bytes practically never match.
  EXPECT_NE(second.ClientToken(), token);
}

TEST(IosPlatformTest, FixedAnswers) {
  IosPlatform platform;
  EXPECT_EQ(platform.FixedCode(), 0xFD00);
  int32_t a = 0, b = 0, c = 0;
  platform.GetFixedTriple(a, b, c);
  EXPECT_EQ(a, 1024);
  EXPECT_EQ(b, 2048);
  EXPECT_EQ(c, 1024);
  EXPECT_EQ(platform.UnsetTextA(), "");
  EXPECT_EQ(platform.UnsetTextB(), "");
  EXPECT_EQ(platform.UnsetTextC(), "");
  EXPECT_EQ(platform.OptionalObject(), nullptr);
  EXPECT_EQ(platform.ProbeValue(), 0);
  EXPECT_FALSE(platform.DeviceText().empty());
  EXPECT_EQ(platform.ForwardedFact(), platform.DeviceText());
  EXPECT_EQ(platform.FormattedText(), "Korvi on " + platform.DeviceText());
  EXPECT_THROW(platform.QueryWithArgument("x"), NotImplementedError);
  EXPECT_THROW(platform.UnsupportedQuery(), NotImplementedError);
}

TEST(IosPlatformTest, RelayLookupAndContextAreReplaceable) {
  auto context = std::make_shared<int>(5);
  IosPlatform platform(context);
  EXPECT_EQ(platform.Context(), context);
  // With no lookup passed in, the constructor has made a SystemRelayLookup itself.
  ASSERT_NE(std::dynamic_pointer_cast<SystemRelayLookup>(platform.RelayLookup()), nullptr);
  platform.SetRelayLookup(nullptr);
  EXPECT_EQ(platform.RelayLookup(), nullptr);
  platform.SetContext(nullptr);
  EXPECT_EQ(platform.Context(), nullptr);
  EXPECT_NE(platform.Log().Prefix().find("IosPlatform#"), std::string::npos);
}

}  // namespace
}  // namespace korvi
