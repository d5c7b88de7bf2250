/*
 * Drives a real text field through simulated user input and checks both its text and the answers
 * that the numeric delegate leads to. The fixture attaches the delegate before setting the text,
 * so each test starts from "42".
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/shell/helpers/TextFieldDelegateRestrictToNumeric.h"
#include "platform/ui/MainLoop.h"

namespace korvi {
namespace {

class NumericFieldTest : public ::testing::Test {
 protected:
  NumericFieldTest() {
    field->SetDelegate(&delegate);
    field->SetText("42");
  }
  // The body runs before any member is destroyed, so the delegate is still alive when it is
  // detached.
  ~NumericFieldTest() override { field->SetDelegate(nullptr); }
  ui::MainLoop loop;
  TextFieldDelegateRestrictToNumeric delegate;
  std::shared_ptr<ui::TextField> field = std::make_shared<ui::TextField>();
};

TEST_F(NumericFieldTest, PastedTextIsTakenOrRefusedWhole) {
  struct Case {
    const char* paste;
    bool accepted;
    const char* text_after;
  };
  // The rows share one field and their order matters: "123" turns "42" into "42123", which the
  // later rows must leave unchanged.
  const Case cases[] = {
      {"12a3", false, "42"},
      {"123", true, "42123"},
      {"", true, "42123"},
      {" 7", false, "42123"},
      {"\xD9\xA3", false, "42123"},  // an Arabic-Indic digit three
      {"-1", false, "42123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(field->TypeByUser(c.paste), c.accepted) << c.paste;
    EXPECT_EQ(field->Text(), c.text_after) << c.paste;
  }
}

TEST_F(NumericFieldTest, DeletingIsAlwaysAccepted) {
  EXPECT_TRUE(field->DeleteBackwardByUser());
  EXPECT_EQ(field->Text(), "4");
  // The replacement is empty, so the delegate's digit check has no character to refuse.
  EXPECT_TRUE(field->ReplaceByUser({0, 1}, ""));
  EXPECT_EQ(field->Text(), "");
}

TEST_F(NumericFieldTest, ReturnAsksTheCallbackWhenOneIsAttached) {
  EXPECT_TRUE(field->PressReturnByUser());
  int asked = 0;
  delegate.ReturnPressed = [&](ui::TextField& f) {
    ++asked;
    EXPECT_EQ(&f, field.get());
    return false;
  };
  EXPECT_FALSE(field->PressReturnByUser());
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace korvi
