/*
 * Checks UserDefaults through its public members and through what it leaves on the disk. A typical
 * test changes one store, calls Synchronize, then builds another over the same path, so that the
 * answers come from the file and not from the first store's memory. Refusals are checked through
 * LoadProblem and WriteProblem, often by a phrase that tells which check refused. The first
 * fixture covers ordinary use, damaged files and stores sharing a file; the second puts foreign
 * folders, a link, a foreign file and a pipe in the way.
 */
#include "platform/userdefaults/UserDefaults.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/appdata/AppDataFolder.h"
#include "testsupport/TempFolder.h"

namespace korvi {
namespace {

// The prefs folder does not exist until WriteFile, a test or a Synchronize makes it, so the
// simplest tests start from a missing folder as well as a missing file.
class UserDefaultsTest : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return folder_.Path() / "prefs" / "UserDefaults.json"; }
  void WriteFile(const std::string& bytes) const {
    std::filesystem::create_directories(File().parent_path());
    std::ofstream(File(), std::ios::binary) << bytes;
  }
  testing::TempFolder folder_;
};

TEST_F(UserDefaultsTest, MissingFileIsAnEmptyStoreWithoutProblem) {
  const UserDefaults defaults(File());
  EXPECT_EQ(defaults.LoadProblem(), "");
  EXPECT_FALSE(defaults.ObjectForKey("x"));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerMissingKeysAndAreNeverWritten) {
  UserDefaults defaults(File());
  defaults.RegisterDefaults({{"agent", "registered"}, {"size", "10"}});
  // size is registered as 10 and set to 20: the set value must win, and it alone must reach the
  // file.
  defaults.SetString("size", "20");
  EXPECT_EQ(defaults.StringForKey("agent"), "registered");
  EXPECT_EQ(defaults.StringForKey("size"), "20");
  ASSERT_TRUE(defaults.Synchronize());
  const UserDefaults reread(File());
  EXPECT_FALSE(reread.ObjectForKey("agent").has_value());
  EXPECT_EQ(reread.StringForKey("size"), "20");
}

TEST_F(UserDefaultsTest, KindsStayApartAndSurviveAReload) {
  {
    UserDefaults defaults(File());
    defaults.SetString("text", "value");
    defaults.SetObject("dict", {{"a", "1"}});
    defaults.SetObject("list", nlohmann::json::array({{{"b", "2"}}}));
    defaults.SetObject("number", 5);
    ASSERT_TRUE(defaults.Synchronize()) << defaults.WriteProblem();
  }
  const UserDefaults reloaded(File());
  EXPECT_EQ(reloaded.LoadProblem(), "");
  EXPECT_EQ(reloaded.StringForKey("text"), "value");
  EXPECT_FALSE(reloaded.StringForKey("dict"));
  EXPECT_FALSE(reloaded.StringForKey("number"));
  EXPECT_FALSE(reloaded.DictionaryForKey("text"));
  EXPECT_FALSE(reloaded.DictionaryForKey("list"));
  EXPECT_EQ(reloaded.DictionaryForKey("dict"), (nlohmann::json{{"a", "1"}}));
  EXPECT_TRUE(reloaded.ObjectForKey("list")->is_array());
  EXPECT_TRUE(reloaded.ObjectForKey("number")->is_number());
}

TEST_F(UserDefaultsTest, SynchronizeLeavesOnlyThePrivateFileBehind) {
  UserDefaults defaults(File());
  defaults.SetString("k", "v");
  ASSERT_TRUE(defaults.Synchronize());
  // The second write replaces an existing file, where the first had none, so the listing below
  // would show a temporary file left by either.
  defaults.RemoveObject("k");
  ASSERT_TRUE(defaults.Synchronize());
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(File().parent_path())) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], File());
  struct stat info {};
  ASSERT_EQ(::stat(File().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(UserDefaults(File()).ObjectForKey("k"));
}

TEST_F(UserDefaultsTest, FailedWriteIsReportedAndTheValuesStay) {
  // A folder where the file should be makes the rename fail.
  std::filesystem::create_directories(File());
  UserDefaults defaults(File());
  defaults.SetString("k", "v");
  EXPECT_FALSE(defaults.Synchronize());
  EXPECT_NE(defaults.WriteProblem(), "");
  EXPECT_EQ(defaults.StringForKey("k"), "v");
  // With the folder gone, the same store succeeds without a new SetString: a failed write must
  // keep k marked as changed, and a later success must clear the problem text.
  std::filesystem::remove(File());
  EXPECT_TRUE(defaults.Synchronize());
  EXPECT_EQ(defaults.WriteProblem(), "");
  EXPECT_EQ(UserDefaults(File()).StringForKey("k"), "v");
}

TEST_F(UserDefaultsTest, DamagedOrHostileFilesGiveAnEmptyStoreAndAProblem) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Several cases hold the key a, so the check below also shows that no part of a refused file is
  // kept. The nested case is about 200,000 bytes, well under kMaxFileBytes, so its depth and not
  // its size is what refuses it. The last case gives its length, 10, because a string built from
  // the literal alone would end at the NUL, after 5 characters.
  const Case cases[] = {
      {"empty file", ""},
      {"not json", "hello"},
      {"cut short", "{\"a\": \"b"},
      {"top level array", "[1, 2]"},
      {"top level string", "\"text\""},
      {"deep nesting", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}"},
      {"bad utf-8", "{\"a\": \"\xFF\xFE\"}"},
      {"nul byte", std::string("{\"a\":\0\"b\"}", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.bytes);
    const UserDefaults defaults(File());
    EXPECT_NE(defaults.LoadProblem(), "");
    EXPECT_FALSE(defaults.ObjectForKey("a"));
  }
}

TEST_F(UserDefaultsTest, UnreadableFileIsSetAsideBeforeTheNextChangeCanOverwriteIt) {
  const std::string damaged = "{\"Recent\": [ cut short";
  WriteFile(damaged);
  UserDefaults defaults(File());
  EXPECT_NE(defaults.LoadProblem(), "");
  defaults.SetString("a", "b");
  ASSERT_TRUE(defaults.Synchronize());

  std::filesystem::path aside = File();
  aside += UserDefaults::kSetAsideSuffix;
  std::ifstream in(aside, std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, damaged);
  EXPECT_EQ(UserDefaults(File()).StringForKey("a"), "b");
}

TEST_F(UserDefaultsTest, OversizedFileIsNotRead) {
  WriteFile("{}");
  // resize_file needs an existing file and fills the added space with zeros, giving 16,777,217
  // bytes. Those zeros would not parse either, so the test looks for the size message to know
  // which check refused the file.
  std::filesystem::resize_file(File(), UserDefaults::kMaxFileBytes + 1);
  const UserDefaults defaults(File());
  EXPECT_NE(defaults.LoadProblem().find("more than"), std::string::npos);
}

TEST_F(UserDefaultsTest, TextsThatAreNotUtf8AreWrittenWithReplacementCharacters) {
  UserDefaults defaults(File());
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  // The single byte 0xFF comes back as EF BF BD, the UTF-8 form of U+FFFD.
  defaults.SetString("k", "a\xFF" "b");
  ASSERT_TRUE(defaults.Synchronize());
  EXPECT_EQ(UserDefaults(File()).StringForKey("k"), "a\xEF\xBF\xBD" "b");
}

TEST_F(UserDefaultsTest, StoresOverOneFileKeepEachOthersChanges) {
  UserDefaults first(File());
  UserDefaults second(File());
  first.SetString("level", "4");
  first.SetString("gone", "soon");
  ASSERT_TRUE(first.Synchronize());
  second.SetString("id", "guid");
  ASSERT_TRUE(second.Synchronize());
  EXPECT_EQ(second.StringForKey("level"), "4");
  first.RemoveObject("gone");
  // first has never seen id, yet its write must carry it along: only the keys a store changed
  // itself go over what the file holds.
  ASSERT_TRUE(first.Synchronize());

  const UserDefaults reloaded(File());
  EXPECT_EQ(reloaded.StringForKey("level"), "4");
  EXPECT_EQ(reloaded.StringForKey("id"), "guid");
  EXPECT_FALSE(reloaded.ObjectForKey("gone"));
  // second read gone from the file in its earlier Synchronize and still has it in memory;
  // BeginExclusive must drop it, as second never changed that key itself.
  second.BeginExclusive();
  EXPECT_FALSE(second.ObjectForKey("gone"));
  second.EndExclusive();
}

TEST_F(UserDefaultsTest, StandardStoreLivesInTheApplicationDataFolder) {
  // Whatever store an earlier test or repetition made, the standard store is
  // the one of the folder in use now, and stays the same while it is.
  OverrideAppDataFolder(folder_.Path() / "appdata");
  const auto standard = UserDefaults::Standard();
  EXPECT_EQ(UserDefaults::Standard(), standard);
  // Undone before the write checks so that later tests do not inherit the override; the held store
  // keeps its path, which is fixed when a store is built.
  OverrideAppDataFolder(std::nullopt);
  EXPECT_EQ(standard->File(), folder_.Path() / "appdata" / "UserDefaults.json");
  standard->SetString("k", "v");
  EXPECT_TRUE(standard->Synchronize());
  EXPECT_EQ(UserDefaults(standard->File()).StringForKey("k"), "v");
}

}  // namespace
}  // namespace korvi

namespace korvi {
namespace {

// The settings are the user's own: a folder another user owns or may write
// in, a link in the file's place or a file of another user's gives nothing of
// what was planted, and a folder that is not the user's is left as it was.
class PlantedSettingsTest : public ::testing::Test {
 protected:
  static constexpr const char* kPlanted = R"({"RecentHosts": [{"host": "planted.example"}], "LogLevel": "4"})";
  std::filesystem::path Folder() const { return folder_.Path() / "korvi"; }
  std::filesystem::path File() const { return Folder() / "UserDefaults.json"; }
  void Plant(const std::filesystem::path& file) const { std::ofstream(file, std::ios::binary) << kPlanted; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  testing::TempFolder folder_;
};

// Another user's id for files made by the tests (which run as root).
constexpr uid_t kOtherUser = 4242;

TEST_F(PlantedSettingsTest, AFolderOfAnotherUserOrOpenToOthersIsNeitherReadNorWritten) {
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
  };
  // Each row breaks one condition only: the first folder is private but owned by someone else, the
  // other two are the user's own but writable by others.
  const Case cases[] = {
      {"another user's folder", kOtherUser, 0700},
      {"a folder the group may write in", ::geteuid(), 0770},
      {"a folder everyone may write in", ::geteuid(), 0777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directory(Folder());
    Plant(File());
    if (c.owner != ::geteuid() && ::chown(Folder().c_str(), c.owner, c.owner) != 0) GTEST_SKIP() << "chown needs root";
    ASSERT_EQ(::chmod(Folder().c_str(), c.mode), 0);
    UserDefaults defaults(File());
    EXPECT_FALSE(defaults.ObjectForKey("RecentHosts")) << "a planted setting was applied";
    EXPECT_FALSE(defaults.ObjectForKey("LogLevel"));
    EXPECT_NE(defaults.LoadProblem().find("the settings folder is not used"), std::string::npos)
        << defaults.LoadProblem();
    defaults.SetString("mine", "x");
    EXPECT_FALSE(defaults.Synchronize());
    EXPECT_NE(defaults.WriteProblem(), "");
    // Nothing moved aside, nothing written beside the planted file.
    EXPECT_EQ(Names(), std::vector<std::string>{"UserDefaults.json"});
  }
}

TEST_F(PlantedSettingsTest, ALinkOrAnotherUsersFileInTheFilesPlaceIsNotRead) {
  std::filesystem::create_directory(Folder());
  // The folder must pass the folder check, or the refusal below would come from it and not from
  // the link.
  ASSERT_EQ(::chmod(Folder().c_str(), 0700), 0);
  const std::filesystem::path elsewhere = folder_.Path() / "elsewhere.json";
  Plant(elsewhere);
  std::filesystem::create_symlink(elsewhere, File());
  {
    UserDefaults defaults(File());
    EXPECT_FALSE(defaults.ObjectForKey("RecentHosts"));
    EXPECT_NE(defaults.LoadProblem().find("link"), std::string::npos) << defaults.LoadProblem();
    // The link is moved aside as a link: what it named stays as it was.
    defaults.SetString("mine", "x");
    ASSERT_TRUE(defaults.Synchronize()) << defaults.WriteProblem();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(Folder() / "UserDefaults.json.unreadable"));
  std::ifstream planted(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(planted), std::istreambuf_iterator<char>()), kPlanted);
  EXPECT_FALSE(std::filesystem::is_symlink(File()));
  EXPECT_EQ(UserDefaults(File()).StringForKey("mine"), "x");

  std::filesystem::remove(File());
  // This time a valid regular file stands in a private folder, so its owner alone is the reason to
  // refuse it.
  Plant(File());
  if (::chown(File().c_str(), kOtherUser, kOtherUser) != 0) GTEST_SKIP() << "chown needs root";
  const UserDefaults defaults(File());
  EXPECT_FALSE(defaults.ObjectForKey("RecentHosts"));
  EXPECT_NE(defaults.LoadProblem().find("belongs to user 4242"), std::string::npos) << defaults.LoadProblem();
}

TEST_F(PlantedSettingsTest, APipeInTheFilesPlaceIsNotWaitedOn) {
  std::filesystem::create_directory(Folder());
  ASSERT_EQ(::chmod(Folder().c_str(), 0700), 0);
  // Opening a FIFO for reading normally blocks until a writer opens it, and none does here, so a
  // store that waited would hang the test in its constructor.
  ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
  const UserDefaults defaults(File());
  EXPECT_NE(defaults.LoadProblem().find("not a regular file"), std::string::npos) << defaults.LoadProblem();
}

}  // namespace
}  // namespace korvi
