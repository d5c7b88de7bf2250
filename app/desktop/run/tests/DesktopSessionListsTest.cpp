// The session lists as a person meets them: rows found by their texts in the
// accessibility tree, each naming the computer, the host reached and the
// user; a row opens its host again, and its remove button takes it out of
// the list and the stored file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "testsupport/ChildProcess.h"
#include "testsupport/desktop/AccessibleWidgets.h"
#include "testsupport/desktop/DesktopUserSession.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 60s;

// A link to a computer behind the gateway at 127.0.0.1, port 9, where
// nothing listens on a test machine: the session is tried, refused, and
// listed under Hosts.
std::string ComputerLink(const std::string& computer) {
  return "korvi://open?host=127.0.0.1&protocol=ws|9&target=" + computer + "&username=ann&password=x";
}

// A user whose korvi the test starts itself, with the links it chooses,
// its widgets on the accessibility bus.
DesktopUserOptions StartedByTheTest() {
  DesktopUserOptions options;
  options.passLink = false;
  options.startKorvi = false;
  options.accessible = true;
  return options;
}

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether the widget is gone from the shown tree within the limit.
bool Gone(const std::string& role, const std::string& name, std::chrono::milliseconds limit) {
  for (const auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
    if (!FindAccessible(role, name, 1s)) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The host's screen shows in the window: its desktop's colour fills a good
// part of the screen once the session signed in and the screen arrived.
bool HostScreenShown(DesktopUserSession& user) {
  constexpr graphics::Rgba kDesktop{0x2A, 0x6F, 0x97, 255};
  return user.WaitForScreen(
      [&](const graphics::Image& shot) {
        int seen = 0;
        for (int32_t y = 0; y < shot.Height(); y += 4)
          for (int32_t x = 0; x < shot.Width(); x += 4) {
            const graphics::Rgba c = shot.PixelAt(x, y);
            seen += c.Red == kDesktop.Red && c.Green == kDesktop.Green && c.Blue == kDesktop.Blue;
          }
        return seen > 1000;
      },
      kWait);
}

TEST(DesktopSessionLists, TwoComputersBehindOneGatewayAreTwoRowsEachRemovable) {
  if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;
  if (auto why = AccessibilityBus::Unavailable()) GTEST_SKIP() << *why;
  AccessibilityBus bus;
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, StartedByTheTest());
  for (const std::string computer : {"pc-a", "pc-b"}) {
    user.StartKorvi({ComputerLink(computer)});
    ASSERT_TRUE(user.WaitForWindow(kWait)) << user.Transcript();
    ASSERT_TRUE(user.WaitForKorviLine("alert: Error: ", kWait)) << user.Transcript();
    // The line is written as the alert is asked; its dialog comes a moment later.
    ASSERT_TRUE(FindAccessible("push button", "OK", kWait)) << user.Transcript();
    user.Key("Return");
    user.CloseWindow();
    ASSERT_TRUE(user.WaitForKorviExit(kWait).has_value()) << user.Transcript();
  }

  // The next start lists both computers under Hosts, each row saying the
  // gateway and the user under the computer's name.
  user.StartKorvi();
  ASSERT_TRUE(user.WaitForWindow(kWait)) << user.Transcript();
  const auto first = FindAccessible("label", "pc-a", kWait);
  const auto second = FindAccessible("label", "pc-b", kWait);
  ASSERT_TRUE(first && second) << user.Transcript();
  EXPECT_NE(first->y, second->y);
  EXPECT_TRUE(FindAccessible("label", "on 127.0.0.1 as ann - ws:9", kWait));

  // Each row's remove button is named for its row.
  const auto remove = FindAccessible("push button", "Remove pc-a from the list", kWait);
  ASSERT_TRUE(remove) << user.Transcript();
  const auto [x, y] = remove->Centre();
  user.Click(x, y);
  EXPECT_TRUE(Gone("label", "pc-a", kWait));
  EXPECT_TRUE(FindAccessible("label", "pc-b", kWait));
  user.CloseWindow();
  ASSERT_TRUE(user.WaitForKorviExit(kWait).has_value()) << user.Transcript();
  const std::string stored = FileText(user.Home() / ".local" / "share" / "korvi" / "UserDefaults.json");
  EXPECT_EQ(stored.find("\"pc-a\""), std::string::npos) << stored;
  EXPECT_NE(stored.find("\"pc-b\""), std::string::npos) << stored;
}

// The link's host is listed under Hosts, and at the next start its row
// opens it again: the list keeps no password, so the window asks for it,
// and the session signs in with the one typed.
TEST(DesktopSessionLists, ALinksHostIsListedAndItsRowOpensItAgain) {
  if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;
  if (auto why = AccessibilityBus::Unavailable()) GTEST_SKIP() << *why;
  AccessibilityBus bus;
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, StartedByTheTest());
  user.StartKorvi({user.Link()});
  ASSERT_TRUE(user.WaitForWindow(kWait)) << user.Transcript();
  ASSERT_TRUE(HostScreenShown(user)) << user.Transcript();
  // The host's screen takes the keys: the Hosts tab is chosen in the header bar.
  const auto hosts = FindAccessible("page tab", "Hosts", kWait);
  ASSERT_TRUE(hosts) << user.Transcript();
  user.Click(hosts->Centre().first, hosts->Centre().second);
  ASSERT_TRUE(FindAccessible("label", "testhost", kWait)) << user.Transcript();
  user.CloseWindow();
  ASSERT_TRUE(user.WaitForKorviExit(kWait).has_value()) << user.Transcript();
  ASSERT_TRUE(user.WaitForHostExit(kWait).has_value()) << user.Transcript();

  // The host runs again where it was (its port is in the link).
  const std::string& link = user.Link();
  const auto portAt = link.find("ws|");
  ASSERT_NE(portAt, std::string::npos) << link;
  const std::string port = link.substr(portAt + 3, link.find_first_not_of("0123456789", portAt + 3) - portAt - 3);
  ChildProcess again({KORVI_TESTHOST, "--transport", "ws", "--once", "--port", port}, /*mergeStderr=*/true);
  ProgramLines hostLines(again);
  ASSERT_TRUE(hostLines.WaitFor("launch ", kWait));

  user.StartKorvi();
  ASSERT_TRUE(user.WaitForWindow(kWait)) << user.Transcript();
  const auto row = FindAccessible("label", "testhost", kWait);
  ASSERT_TRUE(row) << user.Transcript();
  const auto [x, y] = row->Centre();
  user.Click(x, y);
  // The sign-in prompt: the password typed into its focused field, then Enter.
  ASSERT_TRUE(user.WaitForKorviLine("alert: Sign in", kWait)) << user.Transcript();
  ASSERT_TRUE(FindAccessible("password text", "Password", kWait)) << user.Transcript();
  user.Type(user.Password());
  user.Key("Return");
  EXPECT_TRUE(HostScreenShown(user)) << user.Transcript();
  user.CloseWindow();
  EXPECT_EQ(user.WaitForKorviExit(kWait), 0) << user.Transcript();
  // The host says so once the viewer has left: it had signed in and left in order.
  EXPECT_TRUE(hostLines.WaitFor("viewer signed in", kWait));
  EXPECT_TRUE(hostLines.WaitFor("session ended cleanly", kWait));
  EXPECT_EQ(again.WaitForExitWithin(kWait), 0);
}

}  // namespace
}  // namespace korvi
