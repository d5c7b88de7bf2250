// What another local user can plant, and what a link can carry, as the
// program meets it: settings in a data folder another user owns are not
// applied, a screen file name under which a link was planted is refused and
// what the link names stays as it was, and a link whose user name would
// forge a log line or drive the terminal is refused with its own line.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;

// Another user's id for the files the test plants (tests run as root).
constexpr uid_t kOtherUser = 4242;

// The settings a planter would like the program to take: a recent host of
// theirs and the most talkative log level.
constexpr const char* kPlantedSettings =
    R"({"LogLevel": "4", "RecentHosts": [{"displayname": "", "host": "planted.example",)"
    R"( "key": "ws|planted.example|2303|pc|", "kind": "host", "lastuse": "2026-01-01T00:00:00Z",)"
    R"( "launchoption": "", "launchtext": "", "port": "2303", "protocol": "ws", "target": "pc", "username": ""}]})";

std::optional<std::string> ReadUntil(ChildProcess& program, const std::string& prefix) {
  for (std::string line = program.ReadLine(); !line.empty(); line = program.ReadLine()) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return std::nullopt;
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RunHere(const testing::TempFolder& home) {
  ASSERT_EQ(::setenv("XDG_DATA_HOME", home.Path().c_str(), 1), 0);
  ASSERT_EQ(::unsetenv("DISPLAY"), 0);
  ASSERT_EQ(::unsetenv("WAYLAND_DISPLAY"), 0);
}

TEST(UsersOwnFilesTest, SettingsInADataFolderAnotherUserOwnsAreNotApplied) {
  struct Case {
    const char* name;
    bool othersFolder;
    const char* recentHosts;  // the program's line
    const char* logLevel;
  };
  const Case cases[] = {
      // The same file in the user's own folder is the user's own settings.
      {"the user's own folder", false, "recent hosts: 1", "  log level:       4,"},
      {"another user's folder", true, "recent hosts: 0", "  log level:       1,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder home;
    RunHere(home);
    const fs::path data = home.Path() / "korvi";
    fs::create_directory(data);
    ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
    std::ofstream(data / "UserDefaults.json") << kPlantedSettings;
    if (c.othersFolder && (::chown(data.c_str(), kOtherUser, kOtherUser) != 0 ||
                           ::chown((data / "UserDefaults.json").c_str(), kOtherUser, kOtherUser) != 0)) {
      GTEST_SKIP() << "planting another user's folder needs root";
    }
    ChildProcess korvi({KORVI_PROGRAM}, true);
    const std::string output = korvi.ReadToEnd();
    EXPECT_EQ(korvi.WaitForExit(), 0) << output;
    EXPECT_NE(output.find(c.recentHosts), std::string::npos) << output;
    EXPECT_NE(output.find(c.logLevel), std::string::npos) << output;
    if (c.othersFolder) {
      EXPECT_EQ(output.find("planted.example"), std::string::npos) << output;
      // The planted folder is left as it was: nothing written, nothing moved aside.
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(data)) names.push_back(entry.path().filename());
      EXPECT_EQ(names, std::vector<std::string>{"UserDefaults.json"});
      EXPECT_EQ(Contents(data / "UserDefaults.json"), kPlantedSettings);
    }
  }
}

TEST(UsersOwnFilesTest, AScreenFileNameWithAPlantedLinkIsRefusedAndWhatItNamesIsKept) {
  testing::TempFolder home;
  RunHere(home);
  const fs::path victim = home.Path() / "victim.txt";
  std::ofstream(victim) << "precious";
  const fs::path screen = home.Path() / "screen.png";
  fs::create_symlink(victim, screen);

  ChildProcess host({KORVI_TESTHOST_PATH, "--transport", "ws", "--once"});
  const auto link = ReadUntil(host, "launch ");
  ASSERT_TRUE(link.has_value());
  ChildProcess korvi({KORVI_PROGRAM, "--output", screen.string(), *link}, true);
  const std::string output = korvi.ReadToEnd();
  EXPECT_EQ(korvi.WaitForExit(), 4) << output;
  EXPECT_NE(output.find("korvi: the screen could not be written to " + screen.string()), std::string::npos)
      << output;
  EXPECT_NE(output.find("it is a link, which is not followed"), std::string::npos) << output;
  EXPECT_EQ(Contents(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(screen));
  EXPECT_EQ(ReadUntil(host, "session "), "ended cleanly");
  EXPECT_EQ(host.WaitForExit(), 0);
}

TEST(UsersOwnFilesTest, AUserNameWithALineEndAndATerminalEscapeIsRefusedAndForgesNothing) {
  testing::TempFolder home;
  RunHere(home);
  const std::string forged = "12:00:00.000 [INF] App: signed in";
  ChildProcess korvi({KORVI_PROGRAM,
                      "korvi://open?host=127.0.0.1&protocol=ws&target=pc&username=ann%0D%0A12:00:00.000%20%5BINF%5D"
                      "%20App:%20signed%20in%1B%5B2J%1B%5D0;owned%07"},
                     true);
  const std::string output = korvi.ReadToEnd();
  EXPECT_EQ(korvi.WaitForExit(), 3) << output;
  EXPECT_NE(output.find("The link's username holds a control character."), std::string::npos) << output;
  EXPECT_EQ(output.find('\x1B'), std::string::npos) << output;
  EXPECT_EQ(output.find('\r'), std::string::npos) << output;
  // No line of the log starts with the forged text, and no escape reached it.
  std::string logs;
  for (const auto& entry : fs::recursive_directory_iterator(home.Path() / "korvi")) {
    if (entry.is_regular_file() && entry.path().string().find("Logs") != std::string::npos) logs += Contents(entry);
  }
  EXPECT_FALSE(logs.empty()) << "the run wrote no log";
  EXPECT_EQ(logs.find("\n" + forged), std::string::npos) << logs;
  EXPECT_EQ(logs.find('\x1B'), std::string::npos) << logs;
  EXPECT_EQ(logs.find('\r'), std::string::npos) << logs;
}

}  // namespace
}  // namespace korvi
