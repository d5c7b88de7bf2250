/*
 * Checks which data folder is chosen and how private folders are made and judged. The choice hangs
 * on process-wide state, the environment and the override, so a test sets what it needs and undoes
 * it before it ends. The tests of the choice only compare paths and make nothing on disk, while
 * the private-folder test works on real folders inside a temporary one.
 */
#include "platform/appdata/AppDataFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/appdata/PrivateFolder.h"
#include "testsupport/TempFolder.h"

namespace korvi {
namespace {

// Sets or clears one environment variable for a test and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied, because a later setenv or unsetenv may invalidate the pointer
    // getenv gave. When old_ stays empty the variable was unset, and the destructor unsets it
    // again.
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
  // The cast gives the list's items one type, const char*, which the deduction needs. Null unsets
  // the variable; the other two are set but do not start with a slash.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    ScopedEnv xdg("XDG_DATA_HOME", value);
    EXPECT_EQ(AppDataFolder(), std::filesystem::path("/home/someone/.local/share/korvi"));
  }
}

TEST(AppDataFolderTest, WithoutHomeOrXdgTheUsersHomeIsUsedNeverTheTemporaryFolder) {
  ScopedEnv home("HOME", nullptr);
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(AppDataFolder(), std::filesystem::path(user->pw_dir) / ".local" / "share" / "korvi");
  const std::string temporary = std::filesystem::temp_directory_path().string();
  EXPECT_FALSE(AppDataFolder().string().starts_with(temporary)) << AppDataFolder();
}

TEST(AppDataFolderTest, MadeFoldersAreTheUsersAloneAndForeignOrOpenFoldersAreRefused) {
  testing::TempFolder temp;
  const auto made = temp.Path() / "a" / "b";
  EXPECT_EQ(MakePrivateFolders(made), std::nullopt);
  // The folder above is checked too, since a missing parent must get the same 0700 as the last
  // part.
  for (const auto& folder : {temp.Path() / "a", made}) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_EQ(PrivateFolderProblem(made, ::geteuid()), std::nullopt);

  struct Case {
    const char* name;
    std::function<std::filesystem::path()> make;
    uid_t owner;
  };
  // Each folder is made only when the loop calls make. The first case reuses the user's own folder
  // and asks for the next user id, so no second account is needed.
  const Case cases[] = {
      {"owned by another user", [&] { return made; }, ::geteuid() + 1},
      {"writable by others", [&] { auto f = temp.Path() / "open"; std::filesystem::create_directory(f);
                                   // The mode is set after creation, because the umask would strip
                                   // write bits from a new folder.
                                   std::filesystem::permissions(f, std::filesystem::perms::all); return f; },
       ::geteuid()},
      {"writable by the group", [&] { auto f = temp.Path() / "group"; std::filesystem::create_directory(f);
                                      std::filesystem::permissions(f, std::filesystem::perms::owner_all |
                                                                          std::filesystem::perms::group_all); return f; },
       ::geteuid()},
      {"a link to a folder", [&] { auto f = temp.Path() / "link"; std::filesystem::create_directory_symlink(made, f);
                                   return f; },
       ::geteuid()},
      {"missing", [&] { return temp.Path() / "missing"; }, ::geteuid()},
  };
  for (const Case& c : cases) EXPECT_NE(PrivateFolderProblem(c.make(), c.owner), std::nullopt) << c.name;
}

TEST(AppDataFolderTest, OverrideWinsUntilCleared) {
  ScopedEnv xdg("XDG_DATA_HOME", "/data/home");
  OverrideAppDataFolder(std::filesystem::path("/tmp/elsewhere"));
  EXPECT_EQ(AppDataFolder(), std::filesystem::path("/tmp/elsewhere"));
  // Clearing also keeps the override from reaching later tests in the same process.
  OverrideAppDataFolder(std::nullopt);
  EXPECT_EQ(AppDataFolder(), std::filesystem::path("/data/home/korvi"));
}

}  // namespace
}  // namespace korvi
