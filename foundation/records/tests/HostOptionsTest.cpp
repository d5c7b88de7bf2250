/*
 * Checks the shared default options, their replacement by a reset, and how an options object turns
 * into a list of option texts and a description.
 */
#include "foundation/records/HostOptions.h"

#include <gtest/gtest.h>

namespace korvi {
namespace {

TEST(HostOptionsTest, DefaultHasEmptyOptionListAndDescribesAllValues) {
  // The default is shared by the whole process, so the reset keeps an earlier test's changes out.
  HostOptions::ResetDefault();
  const auto options = HostOptions::Default();
  EXPECT_TRUE(options->ToOptionList().empty());
  EXPECT_EQ(options->Describe(),
            "HostOptions(Flag1=false, Text1=default, Flag2=false, Number=0, Enum1=1, Enum2=0, Text2=(none), "
            "Text3=(none), Text4=(none), Text5=(none), Text6=(none), Text7=(none), Text8=(none), Flag3=false, "
            "Text9=(none))");
}

TEST(HostOptionsTest, ResetGivesANewDefault) {
  const auto first = HostOptions::Default();
  EXPECT_EQ(HostOptions::Default(), first);
  HostOptions::ResetDefault();
  EXPECT_NE(HostOptions::Default(), first);
}

// An empty Text2 counts as absent, which lets Text3 take its place.
TEST(HostOptionsTest, OnlyFirstNonEmptyOfTheAlternativeTextsIsListed) {
  HostOptions o(HostOptionMode::Mode0, HostOptionStyle::Style0);
  o.Text2 = "two";
  o.Text3 = "three";
  EXPECT_EQ(o.ToOptionList(), (std::vector<std::string>{"/text2:two"}));
  o.Text2 = "";
  EXPECT_EQ(o.ToOptionList(), (std::vector<std::string>{"/text3:three"}));
  o.Number = 5;
  o.Flag3 = true;
  o.Text9 = "nine";
  // Flag1 adds no entry to the list, unlike Flag3.
  o.Flag1 = true;
  EXPECT_EQ(o.ToOptionList(), (std::vector<std::string>{"/number:5", "/text3:three", "/flag3", "/text9:nine"}));
  const HostOptions copy(o);
  EXPECT_EQ(copy.Describe(), o.Describe());
}

}  // namespace
}  // namespace korvi
