/*
 * Checks the device texts and random bytes against the real system, so it expects Linux and fixes
 * no machine-specific values.
 */
#include "platform/device/DeviceFacts.h"

#include <gtest/gtest.h>

namespace korvi {
namespace {

TEST(DeviceFactsTest, DescribesTheRunningSystem) {
  const CurrentDevice& device = CurrentDevice::Get();
  EXPECT_EQ(device.SystemName(), "Linux");
  EXPECT_FALSE(device.Model().empty());
  EXPECT_FALSE(device.SystemVersion().empty());
  const std::string text = OperatingSystemVersionText();
  // Searching backwards from position 0 can match only at the start, making this a prefix test.
  EXPECT_EQ(text.rfind("Version ", 0), 0u) << text;
  EXPECT_NE(text.find(" (Linux " + device.SystemVersion()), std::string::npos) << text;
}

TEST(DeviceFactsTest, RandomBytesHaveTheAskedLengthAndDiffer) {
  EXPECT_TRUE(RandomBytes(0).empty());
  const auto a = RandomBytes(32);
  const auto b = RandomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace korvi
