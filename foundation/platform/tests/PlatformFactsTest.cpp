/*
 * Checks what the process-wide provider answers before anything is installed, and that installing
 * one, even nullptr, changes what Current returns.
 */
#include "foundation/platform/PlatformFacts.h"

#include <gtest/gtest.h>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

TEST(PlatformFactsTest, DefaultProviderAnswersOnlyTheProbe) {
  // Holds only while no test in this process has left another provider installed.
  const auto facts = PlatformFacts::Current();
  ASSERT_NE(std::dynamic_pointer_cast<DefaultPlatformFacts>(facts), nullptr);
  EXPECT_EQ(facts->ProbeValue(), 0);
  EXPECT_THROW(facts->DeviceText(), NotImplementedError);
  EXPECT_THROW(facts->RelayLookup(), NotImplementedError);
  EXPECT_THROW(facts->FixedCode(), NotImplementedError);
  int32_t a = 0, b = 0, c = 0;
  EXPECT_THROW(facts->GetFixedTriple(a, b, c), NotImplementedError);
  EXPECT_THROW(facts->OsVersionText(), NotImplementedError);
}

TEST(PlatformFactsTest, SetterReplacesTheProviderForEveryReader) {
  const auto original = PlatformFacts::Current();
  // Possibly the same type as the original, so only the pointer comparison tells the two apart.
  const auto other = std::make_shared<DefaultPlatformFacts>();
  PlatformFacts::SetCurrent(other);
  EXPECT_EQ(PlatformFacts::Current(), other);
  PlatformFacts::SetCurrent(nullptr);
  EXPECT_EQ(PlatformFacts::Current(), nullptr);
  // Puts the first provider back for tests that run later.
  PlatformFacts::SetCurrent(original);
}

}  // namespace
}  // namespace korvi
