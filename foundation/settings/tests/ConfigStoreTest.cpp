/*
 * Runs the process-wide settings store and the log configuration against a real settings file in a
 * temporary folder. A test sets values, replaces the store object by calling Reload(), and reads
 * them again, so what comes back must have passed through the file. Backend, version, log level,
 * module mask and platform facts are shared by the whole process, so whatever a test changes has
 * to be put back. The last test forks a second process to check that two first starts over one
 * file settle on the same identity.
 */
#include "foundation/settings/ConfigStore.h"

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "foundation/text/GuidText.h"
#include "foundation/core/KorviError.h"
#include "foundation/logging/LogConfiguration.h"
#include "foundation/logging/Logger.h"
#include "foundation/platform/PlatformFacts.h"
#include "foundation/settings/UserDefaultsBackend.h"
#include "testsupport/TempFolder.h"

namespace korvi {
namespace {

// Each test runs over a fresh user-defaults file; Reload() stands for the next
// start of the app over the same file.
class ConfigStoreTest : public ::testing::Test {
 protected:
  // folder_ is built before this body runs, so Reload() can already ask it for a path.
  ConfigStoreTest() { Reload(); }
  // Puts the process-wide state back for the tests that follow. The body runs before folder_ is
  // destroyed, so the static store has let go of the file-backed backend by the time the folder
  // goes.
  ~ConfigStoreTest() override {
    ConfigStore::SetBackend(std::make_shared<NullConfigBackend>());
    ConfigStore::SetVersion(std::nullopt);
    Logger::SetLevel(kLogNone);
    Logger::SetModuleMask(0);
  }
  // Builds a new UserDefaults as well as a new backend, so no value held in memory by the earlier
  // objects can answer a later read.
  void Reload() {
    ConfigStore::SetBackend(
        std::make_shared<UserDefaultsBackend>(std::make_shared<UserDefaults>(folder_.Path() / "UserDefaults.json")));
  }

  testing::TempFolder folder_;
};

TEST_F(ConfigStoreTest, FirstRunLoadsLevelOneAndMaskZero) {
  // Neither value is the expected one, so the test passes only if Load() overwrites both.
  Logger::SetLevel(4);
  Logger::SetModuleMask(0xFF);
  LogConfiguration::Load();
  EXPECT_EQ(Logger::Level(), 1);
  EXPECT_EQ(Logger::ModuleMask(), 0u);
}

TEST_F(ConfigStoreTest, SavedLevelAndMaskLoadAfterARestart) {
  struct Case {
    int32_t level;
    uint64_t mask;
  };
  // The cases take in the largest 64-bit mask, zero for both values and a negative level. The
  // order matters: the check after the loop reads the mask that the last case stored.
  const Case cases[] = {{4, 0x100}, {9, 18446744073709551615ull}, {0, 0}, {-1, 1}};
  for (const Case& c : cases) {
    Logger::SetLevel(c.level);
    Logger::SetModuleMask(c.mask);
    LogConfiguration::SaveLevel();
    LogConfiguration::SaveModuleMask();
    Reload();
    // 77 is in no case, so a Load() that left the logger alone would be noticed.
    Logger::SetLevel(77);
    Logger::SetModuleMask(77);
    LogConfiguration::Load();
    EXPECT_EQ(Logger::Level(), c.level);
    EXPECT_EQ(Logger::ModuleMask(), c.mask);
  }
  // The mask is kept as decimal text; the last case saved mask 1, hence "1".
  EXPECT_EQ(ConfigStore::Backend()->GetString(config_key::kModuleMask), "1");
}

TEST_F(ConfigStoreTest, UnparsableLevelAndMaskLoadAsZero) {
  // Each text breaks the number form in its own way: no digits, letters, a decimal point, a space
  // between digits, a value above 18446744073709551615 (the largest 64-bit number), and a
  // hexadecimal prefix. Loading gives 0 for them, not the previous 3 and not the first-run level
  // 1.
  const char* texts[] = {"", "four", "4.0", "1 2", "99999999999999999999", "0x10"};
  for (const char* text : texts) {
    ConfigStore::Backend()->SetString(config_key::kLogLevel, text);
    ConfigStore::Backend()->SetString(config_key::kModuleMask, text);
    Logger::SetLevel(3);
    Logger::SetModuleMask(3);
    LogConfiguration::Load();
    EXPECT_EQ(Logger::Level(), 0) << text;
    EXPECT_EQ(Logger::ModuleMask(), 0u) << text;
  }
  // White space around the digits is accepted, in contrast to the space inside "1 2" above.
  ConfigStore::Backend()->SetString(config_key::kLogLevel, " 4 ");
  LogConfiguration::Load();
  EXPECT_EQ(Logger::Level(), 4);
}

TEST_F(ConfigStoreTest, InstallationIdIsMadeOnceAndKeptAcrossRestarts) {
  const Guid first = ConfigStore::InstallationId();
  EXPECT_FALSE(first.IsEmpty());
  EXPECT_EQ(ConfigStore::Backend()->GetString(config_key::kInstallationId), GuidToText(first));
  // A second call in the same run must not make another id; the call after Reload() checks the
  // same across a restart.
  EXPECT_EQ(ConfigStore::InstallationId(), first);
  Reload();
  EXPECT_EQ(ConfigStore::InstallationId(), first);
}

TEST_F(ConfigStoreTest, StoredEmptyIdentityCountsAsMissing) {
  // The keys exist but hold empty texts, which must lead to new values just as absent keys do. The
  // reads after Reload() show that the new values replaced the empty ones in the file.
  ConfigStore::Backend()->SetString(config_key::kInstallationId, "");
  ConfigStore::Backend()->SetString(config_key::kClientNumber, "");
  const Guid id = ConfigStore::InstallationId();
  EXPECT_FALSE(id.IsEmpty());
  const std::string number = ConfigStore::ClientNumber();
  EXPECT_EQ(number.size(), 6u);
  Reload();
  EXPECT_EQ(ConfigStore::InstallationId(), id);
  EXPECT_EQ(ConfigStore::ClientNumber(), number);
}

TEST_F(ConfigStoreTest, StoredIdThatIsNotAGuidFailsAndChangesNothing) {
  ConfigStore::Backend()->SetString(config_key::kInstallationId, "not-a-guid");
  EXPECT_THROW(ConfigStore::InstallationId(), FormatError);
  // The bad text is still there after the failure: it is not overwritten with a fresh id, so the
  // identity is not silently changed.
  EXPECT_EQ(ConfigStore::Backend()->GetString(config_key::kInstallationId), "not-a-guid");
}

TEST_F(ConfigStoreTest, ConcurrentFirstReadsGetTheSameId) {
  // The vector has its full size before any thread starts, so the references the threads hold stay
  // valid, and each thread writes only its own element.
  std::vector<Guid> ids(8);
  {
    // A jthread joins when destroyed, so the end of this block waits for all the writers before
    // the ids are compared.
    std::vector<std::jthread> threads;
    for (auto& id : ids) threads.emplace_back([&id] { id = ConfigStore::InstallationId(); });
  }
  for (const Guid& id : ids) EXPECT_EQ(id, ids[0]);
}

TEST_F(ConfigStoreTest, ClientNumberIsAlwaysSixDigits) {
  // A single draw would rarely hit an edge of the range, so many are made. A text such as "012345"
  // has six characters but reads as 12345 and would fail the lower bound.
  for (int i = 0; i < 20000; ++i) {
    const std::string number = ConfigStore::NewClientNumber();
    const int value = std::stoi(number);
    ASSERT_GE(value, 100000) << number;
    ASSERT_LE(value, 999999) << number;
    ASSERT_EQ(number.size(), 6u);
  }
}

TEST_F(ConfigStoreTest, ClientNumberIsKeptAndStoredTextReturnedUnchanged) {
  const std::string number = ConfigStore::ClientNumber();
  EXPECT_EQ(ConfigStore::ClientNumber(), number);
  // The leading space and the letter must survive: a stored client number is neither trimmed nor
  // checked to be six digits.
  ConfigStore::SetClientNumber(" 42x");
  Reload();
  EXPECT_EQ(ConfigStore::ClientNumber(), " 42x");
}

TEST_F(ConfigStoreTest, VersionIsMadeAsOneOneOneAfterBeingForgotten) {
  EXPECT_EQ(ConfigStore::Version(), (VersionNumber{1, 1, 1}));
  ConfigStore::SetVersion(VersionNumber{2, 0, 5});
  EXPECT_EQ(ConfigStore::Version(), (VersionNumber{2, 0, 5}));
  // Setting nullopt forgets the version, so the next read makes 1.1.1 again and does not return
  // 2.0.5.
  ConfigStore::SetVersion(std::nullopt);
  EXPECT_EQ(ConfigStore::Version(), (VersionNumber{1, 1, 1}));
}

TEST_F(ConfigStoreTest, TriplesGoUnderTheirPrefixes) {
  ConfigStore::StoreTriple("a", "b", "c");
  const auto backend = ConfigStore::Backend();
  EXPECT_EQ(backend->GetString("Settings.1.1.1.First"), "a");
  EXPECT_EQ(backend->GetString("Settings.1.1.1.Second"), "b");
  EXPECT_EQ(backend->GetString("Settings.1.1.1.Third"), "c");
  // The default platform facts do not answer the fixed code.
  EXPECT_THROW(ConfigStore::StorePlatformTriple("a", "b", "c"), NotImplementedError);
}

TEST(ConfigStoreNullTest, MissingStoreOrFactsFailClearly) {
  // A null pointer means there is no store at all, and reads throw. NullConfigBackend, set again
  // below, is a store that answers but keeps nothing.
  ConfigStore::SetBackend(nullptr);
  EXPECT_EQ(ConfigStore::Backend(), nullptr);
  EXPECT_THROW(ConfigStore::InstallationId(), InvalidOperationError);
  EXPECT_THROW(ConfigStore::ClientNumber(), InvalidOperationError);
  EXPECT_THROW(LogConfiguration::Load(), InvalidOperationError);
  ConfigStore::SetBackend(std::make_shared<NullConfigBackend>());

  // The current facts are held here and put back at the end, because they are process-wide and
  // later tests need them.
  const auto facts = PlatformFacts::Current();
  PlatformFacts::SetCurrent(nullptr);
  EXPECT_THROW(ConfigStore::StorePlatformTriple("a", "b", "c"), InvalidOperationError);
  PlatformFacts::SetCurrent(facts);
}

TEST(ConfigStoreNullTest, NullStoreKeepsNothing) {
  ConfigStore::SetBackend(std::make_shared<NullConfigBackend>());
  Logger::SetLevel(3);
  LogConfiguration::Load();
  EXPECT_EQ(Logger::Level(), 0);  // the empty default text is not a number
  // Nothing is kept between calls, so each of the two calls makes its own id.
  EXPECT_NE(ConfigStore::InstallationId(), ConfigStore::InstallationId());
  Logger::SetLevel(kLogNone);
}

// One start of the app in this process over file: waits for go to close, then
// asks for the installation id and stores a setting of its own. Gives the id's text.
std::string StartInstance(const std::filesystem::path& file, int go, const std::string& own) {
  char ignored = 0;
  // Nothing is ever written to the pipe, so read() blocks until the last copy of the write end is
  // closed and then returns 0. An error returns a negative value and also ends the wait.
  while (::read(go, &ignored, 1) > 0) {
  }
  // The store is created after the wait, so the child cannot load the file before the parent
  // releases it.
  const auto backend = std::make_shared<UserDefaultsBackend>(std::make_shared<UserDefaults>(file));
  ConfigStore::SetBackend(backend);
  const std::string id = GuidToText(ConfigStore::InstallationId());
  backend->SetString(own, "kept");
  return id;
}

TEST_F(ConfigStoreTest, TwoProcessesStartingTogetherAgreeOnOneIdAndKeepEachOthersSettings) {
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Every round uses its own subfolder, so both processes meet a first run with no id stored
    // yet.
    const auto file = folder_.Path() / std::to_string(round) / "UserDefaults.json";
    // go is a starting gate that carries no data, only its closing; answer brings the child's id
    // text back to the parent.
    int go[2];
    int answer[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child has to close its own copy of go[1], or its read on go[0] would never see the end
    // of the pipe. It leaves through _exit, which skips the fixture's destructor, so the folder
    // stays for the parent.
    if (child == 0) {
      ::close(go[1]);
      ::close(answer[0]);
      const std::string id = StartInstance(file, go[0], "Child");
      const bool sent = ::write(answer[1], id.data(), id.size()) == static_cast<ssize_t>(id.size());
      ::_exit(sent ? 0 : 1);
    }
    ::close(go[0]);
    ::close(answer[1]);
    // The write end of this pipe is closed at once, so the parent passes the wait in StartInstance
    // without blocking and runs the same code as the child.
    int released[2];
    ASSERT_EQ(::pipe(released), 0);
    ::close(released[1]);
    ::close(go[1]);  // both start now
    const std::string mine = StartInstance(file, released[0], "Parent");
    ::close(released[0]);
    // An id text has 36 characters, so 64 bytes are enough and one read takes the whole short
    // write. The parent has closed its copy of answer[1], so a child that dies early gives an
    // empty text here, not a hang.
    std::string theirs(64, '\0');
    const ssize_t got = ::read(answer[0], theirs.data(), theirs.size());
    ::close(answer[0]);
    theirs.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    int status = 0;
    // The child must have ended before the file is checked.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(mine, theirs);
    // A fresh object reads what is on the disk. Both "Child" and "Parent" must be present: a
    // process that wrote back only its own earlier view of the file would have dropped the other's
    // key.
    const UserDefaults stored(file);
    EXPECT_EQ(stored.StringForKey(config_key::kInstallationId), mine);
    EXPECT_EQ(stored.StringForKey("Child"), "kept");
    EXPECT_EQ(stored.StringForKey("Parent"), "kept");
  }
}

}  // namespace
}  // namespace korvi
