// What the host learns of the korvi program that connects to it: the
// screen's client name (the machine's hardware name, as the platform
// describes the device) and its client information reach korvi-testhost,
// which prints what it received.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/utsname.h>

#include <optional>
#include <string>
#include <vector>

#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "foundation/text/EscapedText.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/HostClientTexts.h"
#include "testsupport/TempFolder.h"

namespace korvi {
namespace {

using testing::ClientTextKind;
using testing::ClientTextLinePrefix;

// Reads lines until one starts with prefix; every line read goes to seen.
std::optional<std::string> ReadUntil(ChildProcess& program, const std::string& prefix,
                                     std::vector<std::string>& seen) {
  for (std::string line = program.ReadLine(); !line.empty(); line = program.ReadLine()) {
    seen.push_back(line);
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return std::nullopt;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(HostSeesTheClientTest, TheHostReceivesTheScreensClientNameAndInformation) {
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  testing::TempFolder home;
  ASSERT_EQ(::setenv("XDG_DATA_HOME", home.Path().c_str(), 1), 0);
  ASSERT_EQ(::unsetenv("DISPLAY"), 0);
  ASSERT_EQ(::unsetenv("WAYLAND_DISPLAY"), 0);

  ChildProcess host({KORVI_TESTHOST_PATH, "--transport", "ws", "--once"});
  std::vector<std::string> hostLines;
  const auto link = ReadUntil(host, "launch ", hostLines);
  ASSERT_TRUE(link.has_value()) << Joined(hostLines);
  ChildProcess korvi({KORVI_PROGRAM, "--output", (home.Path() / "screen.png").string(), *link}, true);
  const std::string output = korvi.ReadToEnd();
  EXPECT_EQ(korvi.WaitForExit(), 0) << output;
  EXPECT_EQ(ReadUntil(host, "session ", hostLines), "ended cleanly") << Joined(hostLines);
  EXPECT_EQ(host.WaitForExit(), 0);

  std::vector<std::string> texts;
  for (const std::string& line : hostLines)
    if (line.starts_with("client ")) texts.push_back(line);
  const std::vector<std::string> expected = {
      std::string(ClientTextLinePrefix(ClientTextKind::Leading)) + std::string(remote_screen_text::kClientInfo),
      std::string(ClientTextLinePrefix(ClientTextKind::Name)) + EscapeControlCharacters(names.machine),
  };
  EXPECT_EQ(texts, expected) << Joined(hostLines);
}

}  // namespace
}  // namespace korvi
