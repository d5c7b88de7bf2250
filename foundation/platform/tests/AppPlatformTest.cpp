#include "foundation/platform/AppPlatform.h"

#include <gtest/gtest.h>

#include "foundation/platform/PlatformFacts.h"

namespace korvi {
namespace {

TEST(AppPlatformTest, ProgramEntryMakesOnePlatformKeepsItAndInstallsIt) {
  const auto before = PlatformFacts::Current();
  const auto platform = InstallAppPlatform();
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(PlatformFacts::Current(), platform);
  EXPECT_EQ(AppPlatform(), platform);
  EXPECT_NE(platform->RelayLookup(), nullptr) << "the transports find the system relay lookup through it";

  // Kept for the life of the process: a second call hands out the same object.
  PlatformFacts::SetCurrent(before);
  EXPECT_EQ(InstallAppPlatform(), platform);
  EXPECT_EQ(PlatformFacts::Current(), platform);
  PlatformFacts::SetCurrent(before);
}

}  // namespace
}  // namespace korvi
