// Several korvi programs started together over one application-data folder,
// each opening a launch link of its own: every link's host ends up in the
// recent list and every link's web console in the web-console list, as each
// program changes the shared settings in one locked step that reads them
// again first.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testsupport/TempFolder.h"

extern char** environ;

namespace korvi {
namespace {

namespace fs = std::filesystem;

// Starts the program on `link` without a display, its settings under dataHome.
pid_t StartProgram(const fs::path& dataHome, const std::string& link) {
  std::vector<std::string> variables = {"XDG_DATA_HOME=" + dataHome.string(), "HOME=" + dataHome.string()};
  for (char** item = environ; *item; ++item) {
    const std::string variable = *item;
    if (variable.starts_with("XDG_DATA_HOME=") || variable.starts_with("HOME=") ||
        variable.starts_with("DISPLAY=") || variable.starts_with("WAYLAND_DISPLAY=")) {
      continue;
    }
    variables.push_back(variable);
  }
  std::vector<char*> environment;
  for (auto& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  std::string program = KORVI_PROGRAM;
  std::string argument = link;
  char* arguments[] = {program.data(), argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int started = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? child : -1;
}

// The exit status of a started program, -1 when it did not exit normally.
int WaitForProgram(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::set<std::string> ValuesOf(const nlohmann::json& list, const std::string& entry) {
  std::set<std::string> values;
  if (!list.is_array()) return values;
  for (const auto& item : list)
    if (item.is_object() && item.contains(entry) && item[entry].is_string()) values.insert(item[entry]);
  return values;
}

TEST(SharedSettingsTest, ProgramsStartedTogetherKeepEveryRecentHostAndConsole) {
  constexpr int kPrograms = 4;
  testing::TempFolder home;
  // Each link names its own target and console; its host refuses at once
  // (nothing listens on port 1), so each program saves, fails and ends.
  std::vector<pid_t> children;
  for (int i = 1; i <= kPrograms; ++i) {
    const std::string n = std::to_string(i);
    const std::string link = "korvi://open?host=127.0.0.1&protocol=tcp%7C1&target=pc-" + n +
                             "&username=user-" + n + "&webconsole=https%3A%2F%2Fconsole-" + n + ".example%2Fc";
    const pid_t child = StartProgram(home.Path(), link);
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  for (const pid_t child : children) EXPECT_NE(WaitForProgram(child), -1);

  std::ifstream file(home.Path() / "korvi" / "UserDefaults.json");
  ASSERT_TRUE(file.good());
  const nlohmann::json settings = nlohmann::json::parse(file, nullptr, false);
  ASSERT_TRUE(settings.is_object());
  std::set<std::string> targets, consoles;
  for (int i = 1; i <= kPrograms; ++i) {
    targets.insert("pc-" + std::to_string(i));
    consoles.insert("https://console-" + std::to_string(i) + ".example/c/");
  }
  EXPECT_EQ(ValuesOf(settings.value("RecentHosts", nlohmann::json()), "target"), targets) << settings.dump(1);
  EXPECT_EQ(ValuesOf(settings.value("WebConsoles", nlohmann::json()), "url"), consoles) << settings.dump(1);
}

}  // namespace
}  // namespace korvi
