// Runs the program as a user would start it, over an application-data folder
// of the test's own, and reads what it left behind.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/TempFolder.h"

extern char** environ;

namespace korvi {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing log shows up as a failed search
// in the test.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program's exit status, run with XDG_DATA_HOME set to dataHome.
int RunProgram(const fs::path& dataHome) {
  // The two replaced variables go in first and the inherited ones are skipped below, so the child
  // finds a single value for each.
  std::vector<std::string> variables = {"XDG_DATA_HOME=" + dataHome.string(), "HOME=" + dataHome.string()};
  for (char** item = environ; *item; ++item) {
    const std::string variable = *item;
    if (!variable.starts_with("XDG_DATA_HOME=") && !variable.starts_with("HOME=")) variables.push_back(variable);
  }
  std::vector<char*> environment;
  // Pointers are taken only once the list is complete; adding another string could move the
  // earlier ones and leave these dangling.
  for (auto& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  std::string program = KORVI_PROGRAM;
  char* arguments[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int started = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  // Both a failed start and an abnormal end give -1, which no normal exit status can equal.
  if (started != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StartupTest, DamagedSettingsAreReportedInTheLogFile) {
  testing::TempFolder home;
  const fs::path appData = home.Path() / "korvi";
  // Only the owner may write here, as the logs go into a subfolder and logging refuses a folder
  // that others can write in.
  ASSERT_EQ(::mkdir(appData.c_str(), 0700), 0);
  // The JSON stops in the middle of a string, so it cannot be parsed.
  const std::string damaged = "{\"InstallationId\": \"cut short";
  std::ofstream(appData / "UserDefaults.json", std::ios::binary) << damaged;

  ASSERT_EQ(RunProgram(home.Path()), 0);

  const std::string log = ReadFile(appData / "Logs" / "korvilog00-0000.log");
  EXPECT_NE(log.find("Settings start empty"), std::string::npos) << log;
  EXPECT_NE(log.find("UserDefaults.json.unreadable"), std::string::npos) << log;
  // The damaged bytes must survive unchanged under the new name, so nothing the user had is lost.
  EXPECT_EQ(ReadFile(appData / "UserDefaults.json.unreadable"), damaged);
}

}  // namespace
}  // namespace korvi
