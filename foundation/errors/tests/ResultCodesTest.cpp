/*
 * Checks the sign rule of result codes, the presence of message texts, the effect of the culture
 * on texts, and the masking of strings. The culture is set through static calls, so the test that
 * changes it sets it once more before it ends.
 */
#include "foundation/errors/ResultCodes.h"

#include <gtest/gtest.h>

#include "foundation/errors/ComStrings.h"

namespace korvi {
namespace {

TEST(ResultCodes, SuccessIsAClearSignBit) {
  // The cases lie on both sides of the sign bit: 0x7FFFFFFF is the highest code that succeeds and
  // 0x80000000 the lowest that fails. 1000 shows that a success need not be zero.
  const struct {
    uint32_t code;
    bool succeeded;
  } cases[] = {{0, true}, {0x7FFFFFFF, true}, {1000, true}, {0x80000000, false},
               {0x80004005, false}, {0x80070005, false}, {0xC004C005, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(Succeeded(ResultCode(c.code)), c.succeeded) << std::hex << c.code;
    EXPECT_EQ(Failed(ResultCode(c.code)), !c.succeeded) << std::hex << c.code;
  }
}

TEST(ResultCodes, EveryRaisedCodeHasAText) {
  using namespace result_code;
  for (int32_t code : {kClientFailure, kNetworkFailure, kBadPayloadList, kConnectionEnded, kProofRejected,
                       kBadStructure, kConnectionFailed, kNoServerCertificate, kCertificateNameMismatch,
                       kCertificateChainErrors, kCertificateRejected, kSocketFailure4D, kAddressInUse,
                       kSocketFailure50, kNoChannelHandler, kSignInReaderFailed, kMalformedHttpOrFrame,
                       kSignInMethodUnusable, kUpgradeRefused6A, kUpgradeRefused6B, kFailedWhileSigningIn,
                       kSignInChannelRefused, kUnspecified, kAccessDenied}) {
    const auto text = ResultCodeMessage(code);
    // This has to stop the test on failure, because the next check dereferences the optional.
    ASSERT_TRUE(text.has_value()) << std::hex << code;
    EXPECT_FALSE(text->empty());
  }
}

TEST(ResultCodes, UnknownCodeHasNoTextRatherThanTheFallback) {
  EXPECT_FALSE(ResultCodeMessage(ResultCode(0xC004CFFF)).has_value());
  EXPECT_FALSE(ResultCodeMessage(0).has_value());
}

TEST(ComStringsTest, CultureChangesNamedTextsButNotResultTexts) {
  // Fetched before the culture changes, so that the later comparison sets a text from before the
  // switch against one fetched under "de".
  const auto english = ResultCodeMessage(result_code::kConnectionEnded);
  ComStrings::SetCulture("de");
  EXPECT_EQ(ComStrings::Text("Cancel"), "Abbrechen");
  EXPECT_EQ(ResultCodeMessage(result_code::kConnectionEnded), english);
  ComStrings::SetCulture("en");
  EXPECT_EQ(ComStrings::Text("Cancel"), "Cancel");
  EXPECT_FALSE(ComStrings::Text("NoSuchName").has_value());
  ComStrings::SetCulture("");
}

TEST(MaskTextTest, HidesTheFirstHalf) {
  // Half the length is rounded down: "abcde" hides 5 / 2 = 2 characters and "a" hides none. Length
  // counts characters, not bytes: the last case has 8 bytes but 4 characters, so two stars come
  // out, not four.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""}, {"a", "a"}, {"ab", "*b"}, {"abcde", "**cde"}, {"abcdef", "***def"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "**\xC3\xBC\xC3\x9F"},  // four two-byte characters
  };
  for (const auto& c : cases) EXPECT_EQ(MaskText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace korvi
