// The program as a desktop sees it: the window's class and icon are what its
// desktop entry names, the window opens at the size the user last left it,
// its pages are reached from the keyboard and the header bar, and its help
// is there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/program/AppRootTexts.h"
#include "app/program/HelpDocument.h"
#include "app/program/ProgramTexts.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/desktop/AccessibleWidgets.h"
#include "testsupport/desktop/DesktopUserSession.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 60s;

// The value of `key=` in the desktop entry, or nothing.
std::optional<std::string> EntryValue(const std::string& key) {
  std::ifstream in(KORVI_DESKTOP_ENTRY);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return std::nullopt;
}

// xprop's report of the window's properties, one string.
std::string WindowProperties(DesktopUserSession& user, const std::vector<std::string>& names) {
  const auto ids = user.Xdotool({"search", "--onlyvisible", "--name", "Korvi"});
  if (ids.empty()) return {};
  std::vector<std::string> argv{"xprop", "-display", user.DisplayName(), "-id", ids.front()};
  argv.insert(argv.end(), names.begin(), names.end());
  ChildProcess xprop(argv);
  std::string all;
  for (std::string line = xprop.ReadLine(); !line.empty(); line = xprop.ReadLine()) all += line + "\n";
  xprop.WaitForExit();
  return all;
}

DesktopUserOptions WithoutLink() {
  DesktopUserOptions options;
  options.passLink = false;
  return options;
}

TEST(DesktopCitizen, TheWindowsClassAndIconAreTheDesktopEntrys) {
  if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;
  if (!ChildProcess::Available("xprop")) GTEST_SKIP() << "xprop is not installed";
  const auto windowClass = EntryValue("StartupWMClass");
  const auto icon = EntryValue("Icon");
  ASSERT_TRUE(windowClass && icon) << "the desktop entry names no window class or icon";
  // The entry is named by the application id, and so is its icon.
  EXPECT_EQ(std::filesystem::path(KORVI_DESKTOP_ENTRY).stem().string(), *icon);

  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, WithoutLink());
  ASSERT_TRUE(user.WaitForWindow(kWait)) << user.Transcript();
  const std::string shown = WindowProperties(user, {"WM_CLASS", "_NET_WM_ICON"});
  EXPECT_NE(shown.find("WM_CLASS(STRING) = \"" + *windowClass + "\""), std::string::npos) << shown;
  // The icon the desktop shows for the window is set on it, as pictures.
  EXPECT_NE(shown.find("_NET_WM_ICON(CARDINAL) = "), std::string::npos) << shown.substr(0, 400);
  user.CloseWindow();
  EXPECT_TRUE(user.WaitForKorviExit(kWait).has_value()) << user.Transcript();
}

TEST(DesktopCitizen, TheWindowOpensAtTheSizeItWasClosedAt) {
  if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;
  DesktopUserOptions options = WithoutLink();
  options.startKorvi = false;
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, options);
  user.StartKorvi();
  ASSERT_TRUE(user.WaitForWindow(kWait)) << user.Transcript();
  const DesktopUserSession::Geometry first = user.WindowGeometry();
  const int32_t width = first.width - 124;
  const int32_t height = first.height - 118;
  user.ResizeWindow(width, height);
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < deadline &&
         (user.WindowGeometry().width != width || user.WindowGeometry().height != height)) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(user.WindowGeometry().width, width);
  user.CloseWindow();
  ASSERT_TRUE(user.WaitForKorviExit(kWait).has_value()) << user.Transcript();

  user.StartKorvi();
  ASSERT_TRUE(user.WaitForWindow(kWait)) << user.Transcript();
  const DesktopUserSession::Geometry again = user.WindowGeometry();
  EXPECT_EQ(again.width, width);
  EXPECT_EQ(again.height, height);
  user.CloseWindow();
  EXPECT_TRUE(user.WaitForKorviExit(kWait).has_value()) << user.Transcript();
}

// The tabs are pages switched from the header bar, each named as its tab;
// Alt and the tab's digit show its page, and the header bar marks it.
TEST(DesktopCitizen, AltAndATabsDigitShowItsPage) {
  if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;
  if (auto why = AccessibilityBus::Unavailable()) GTEST_SKIP() << *why;
  AccessibilityBus bus;
  DesktopUserOptions options = WithoutLink();
  options.accessible = true;
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, options);
  ASSERT_TRUE(user.WaitForWindow(kWait)) << user.Transcript();
  const auto chosen = [](int tab) {
    const std::string name(app_root_text::kTabTitles[std::size_t(tab)]);
    for (const auto deadline = std::chrono::steady_clock::now() + kWait; std::chrono::steady_clock::now() < deadline;) {
      const auto box = FindAccessible("page tab", name, 5s);
      if (box && box->states.contains("selected")) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  // The first tab's page opens first.
  EXPECT_TRUE(chosen(app_root_text::kHostsTab));
  for (int tab : {app_root_text::kSettingsTab, app_root_text::kRecordingsTab, app_root_text::kHostsTab}) {
    user.Key("alt+" + std::to_string(tab + 1));
    EXPECT_TRUE(chosen(tab)) << app_root_text::kTabTitles[std::size_t(tab)];
  }
  // A click on a tab's name in the header bar shows its page too.
  const std::string settings(app_root_text::kTabTitles[app_root_text::kSettingsTab]);
  const auto box = FindAccessible("page tab", settings, kWait);
  ASSERT_TRUE(box) << user.Transcript();
  const auto [x, y] = box->Centre();
  user.Click(x, y);
  EXPECT_TRUE(chosen(app_root_text::kSettingsTab));
  user.CloseWindow();
  EXPECT_TRUE(user.WaitForKorviExit(kWait).has_value()) << user.Transcript();
}

// Settings > Help shows the program's help: what it does, its keys, its exit codes.
TEST(DesktopCitizen, HelpShowsWhatKorviDoesItsKeysAndExitCodes) {
  if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;
  if (auto why = AccessibilityBus::Unavailable()) GTEST_SKIP() << *why;
  AccessibilityBus bus;
  DesktopUserOptions options = WithoutLink();
  options.accessible = true;
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, options);
  ASSERT_TRUE(user.WaitForWindow(kWait)) << user.Transcript();
  const auto settings = FindAccessible("page tab", std::string(app_root_text::kTabTitles[app_root_text::kSettingsTab]), kWait);
  ASSERT_TRUE(settings) << user.Transcript();
  user.Click(settings->Centre().first, settings->Centre().second);
  const auto help = FindAccessible("label", "Help", kWait);
  ASSERT_TRUE(help) << user.Transcript();
  const auto [x, y] = help->Centre();
  user.Click(x, y);
  for (const HelpSection& section : HelpDocument()) EXPECT_TRUE(FindAccessible("label", section.heading, kWait)) << section.heading;
  EXPECT_TRUE(FindAccessible("label", "Alt+1", kWait));
  EXPECT_TRUE(FindAccessible("label", std::string(program_text::kExitCodes[1].meaning), kWait));
  user.CloseWindow();
  EXPECT_TRUE(user.WaitForKorviExit(kWait).has_value()) << user.Transcript();
}

}  // namespace
}  // namespace korvi
