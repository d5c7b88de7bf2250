#include "platform/appdata/AppDataFolder.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace korvi {
namespace {

// Sets or clears one environment variable for a test and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppDataFolderTest, UsesXdgDataHomeWhenAbsolute) {
  ScopedEnv xdg("XDG_DATA_HOME", "/data/home");
  EXPECT_EQ(AppDataFolder(), std::filesystem::path("/data/home/korvi"));
}

TEST(AppDataFolderTest, FallsBackToHomeWhenXdgUnsetOrRelative) {
  ScopedEnv home("HOME", "/home/someone");
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    ScopedEnv xdg("XDG_DATA_HOME", value);
    EXPECT_EQ(AppDataFolder(), std::filesystem::path("/home/someone/.local/share/korvi"));
  }
}

TEST(AppDataFolderTest, OverrideWinsUntilCleared) {
  ScopedEnv xdg("XDG_DATA_HOME", "/data/home");
  OverrideAppDataFolder(std::filesystem::path("/tmp/elsewhere"));
  EXPECT_EQ(AppDataFolder(), std::filesystem::path("/tmp/elsewhere"));
  OverrideAppDataFolder(std::nullopt);
  EXPECT_EQ(AppDataFolder(), std::filesystem::path("/data/home/korvi"));
}

}  // namespace
}  // namespace korvi
