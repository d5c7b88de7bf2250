/*
 * Pins two rule functions as tables of inputs and expected buttons, with no screen or session
 * built. ButtonsForScreenState picks the buttons from the screen state and may leave the host
 * commands undecided. ComputeHostCommandButtons settles those six from permission, input control,
 * capabilities and feature flags.
 */
#include "app/frontend/remotescreen/ToolbarRules.h"

#include <gtest/gtest.h>

namespace korvi {
namespace {

TEST(ToolbarRulesTest, ScreenStatesSetDisconnectCommandsAndHelp) {
  struct Case {
    int32_t state;
    bool recording;
    bool disconnect;
    // Unset differs from false in the comparison below, so a rule that answers false for a
    // connected host fails here. Only state 2 without a recording leaves it unset.
    std::optional<bool> commands;  // unset: by the host-command rules
    bool help;
  };
  const Case cases[] = {
      {0, false, false, false, true},        {0, true, false, false, true},
      {1, false, true, false, true},         {1, true, true, false, true},
      {2, false, true, std::nullopt, true},  {2, true, true, false, true},
      {3, false, false, false, false},       {3, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " recording " << c.recording);
    const auto buttons = ButtonsForScreenState(c.state, c.recording);
    ASSERT_TRUE(buttons.has_value());
    EXPECT_EQ(buttons->disconnect, c.disconnect);
    EXPECT_EQ(buttons->hostCommands, c.commands);
    EXPECT_EQ(buttons->help, c.help);
  }
}

TEST(ToolbarRulesTest, OtherStatesChangeNothing) {
  // The values sit just outside 0 to 3 and far beyond; an empty result is distinct from one with
  // all buttons off.
  for (int32_t state : {-1, 4, 99}) EXPECT_FALSE(ButtonsForScreenState(state, false).has_value()) << state;
}

TEST(ToolbarRulesTest, HostCommandsFollowPermissionInputAndCapabilities) {
  constexpr ButtonLook off{false, false};
  constexpr ButtonLook on{true, false};
  constexpr ButtonLook lit{true, true};
  struct Case {
    const char* name;
    HostCommandInputs in;
    HostCommandButtons out;
  };
  // The second input is a bit mask in which 8 must be set: 12 and 8 pass, 4 does not. The fourth
  // is the capability mask: 1 visual effects, 2 suppress input, 4 blank screen. So 3 lacks blank
  // screen, and its button stays off although its flag, the last input, is true.
  const Case cases[] = {
      {"recording never takes commands", {true, 12, true, 7, true, true, true}, {off, off, off, off, off, off}},
      {"missing permission bit keeps all six off", {false, 4, true, 7, true, true, true},
       {off, off, off, off, off, off}},
      {"without input control only the input-control button acts, untinted", {false, 8, false, 7, true, true, true},
       {off, off, on, off, off, off}},
      {"input control with every capability and no feature on", {false, 8, true, 7, false, false, false},
       {on, on, lit, on, on, on}},
      {"features on are tinted", {false, 12, true, 7, true, true, true}, {on, on, lit, lit, lit, lit}},
      {"missing blank-screen capability keeps it off whatever the flag", {false, 8, true, 3, false, false, true},
       {on, on, lit, on, on, off}},
      {"no capabilities known", {false, 8, true, 0, true, true, true}, {on, on, lit, off, off, off}},
      {"only the suppress-input capability", {false, 8, true, 2, true, true, true}, {on, on, lit, off, lit, off}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostCommandButtons got = ComputeHostCommandButtons(c.in);
    EXPECT_EQ(got.keyboard, c.out.keyboard);
    EXPECT_EQ(got.pointerMode, c.out.pointerMode);
    EXPECT_EQ(got.inputControl, c.out.inputControl);
    EXPECT_EQ(got.visualEffects, c.out.visualEffects);
    EXPECT_EQ(got.suppressInput, c.out.suppressInput);
    EXPECT_EQ(got.blankScreen, c.out.blankScreen);
  }
}

}  // namespace
}  // namespace korvi
