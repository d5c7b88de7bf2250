// The credential storage against the desktop's real secret service: each case
// runs this test again as a child process in a home folder of its own, on a
// private session bus (dbus-run-session) with a real gnome-keyring-daemon
// unlocked for it, or with no bus at all, or with a keyring or a bus that
// never answers. What the child stores the parent then looks for in every
// file under that home.
#include <gtest/gtest.h>

#include <libsecret/secret.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/appdata/AppDataFolder.h"
#include "platform/credentialstorage/CredentialFile.h"
#include "platform/credentialstorage/CredentialStorage.h"
#include "platform/credentialstorage/CredentialStorageChoices.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace choice = credential_choice;

// Set in the child: which part of a case it runs.
constexpr const char* kStepVariable = "KORVI_CREDENTIAL_TEST_STEP";
// The keyring's own password, which unlocks it for the child.
constexpr const char* kKeyringPassword = "korvi-test-keyring";
// A child ends within this: one secret-service wait and the work around it.
constexpr auto kChildBound = choice::kServiceCallLimit + 40s;
// A call that meets a service which never answers returns within its limit
// and this much more.
constexpr auto kDeadlineSlack = 5s;

const ProtectionSpace kSpace{"gw.example.com", 443, "wss", std::string("Korvi gateway sign-in"), "KorviGatewayPassword"};
const ProtectionSpace kNoRealmSpace{"gw.example.com", 443, "wss", std::nullopt, "KorviGatewayPassword"};
const std::string kPassword = "Kv-8391-zebra!";
const std::string kOddPassword("p\xff\x00w\"\\q", 7);  // not UTF-8, with a NUL

std::optional<std::string> Step() {
  const char* step = std::getenv(kStepVariable);
  return step ? std::optional<std::string>(step) : std::nullopt;
}

std::string Hex(std::string_view text, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file under folder that holds the password, as its bytes or
// as hex in either case.
std::vector<std::string> FilesHolding(const fs::path& folder, const std::string& password) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    const std::string text = FileText(entry.path());
    for (const std::string& form : {password, Hex(password, false), Hex(password, true)})
      if (text.find(form) != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

int Count(const std::string& text, std::string_view part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

fs::path DataFile() { return AppDataFolder() / CredentialStorage::kFileName; }

// How the child finds the secret service.
enum class Bus {
  Keyring,  // a private session bus with gnome-keyring-daemon, unlocked
  None,     // no session bus at all
  Given,    // the bus address the test gives (one that never answers)
};

// One home folder, and the runs of this test's child steps in it.
class ChildHome {
 public:
  ChildHome() {
    for (const char* sub : {"run", "data", "cache", "config"}) fs::create_directories(home_.Path() / sub);
    ::chmod((home_.Path() / "run").c_str(), 0700);
  }
  const fs::path& Path() const { return home_.Path(); }
  fs::path DataFolder() const { return home_.Path() / "data" / "korvi"; }

  // Why the case cannot run here; nullopt when it can.
  static std::optional<std::string> Missing(Bus bus) {
    if (bus != Bus::Keyring) return std::nullopt;
    for (const char* program : {"dbus-run-session", "dbus-daemon", "gnome-keyring-daemon"})
      if (!ChildProcess::Available(program))
        return std::string(program) + " is not installed (scripts/setup installs dbus and gnome-keyring)";
    return std::nullopt;
  }

  // Runs step of the current test in a child on bus; its exit code, and all
  // it wrote in output.
  int Run(const std::string& step, Bus bus, std::string& output, const std::string& busAddress = "") {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside the home: a failing step may print a password.
    const fs::path log = logs_.Path() / ("step-" + step + ".log");
    std::vector<std::string> argv = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "GNOME_KEYRING_CONTROL",
                                     "-u", "DBUS_SESSION_BUS_ADDRESS"};
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"HOME", home_.Path().string()},
             {"XDG_DATA_HOME", (home_.Path() / "data").string()},
             {"XDG_RUNTIME_DIR", (home_.Path() / "run").string()},
             {"XDG_CACHE_HOME", (home_.Path() / "cache").string()},
             {"XDG_CONFIG_HOME", (home_.Path() / "config").string()},
             {kStepVariable, step},
             {"KORVI_TEST_LOG", log.string()},
             {"KORVI_TEST_KEYRING_PASSWORD", kKeyringPassword}})
      argv.push_back(name + "=" + value);
    if (bus == Bus::Given) argv.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
    // The output goes to a file: a service the bus started may outlive the
    // child and would hold a pipe open.
    argv.insert(argv.end(), {"sh", "-c"});
    if (bus == Bus::Keyring) {
      argv.push_back(
          "exec >\"$KORVI_TEST_LOG\" 2>&1; exec dbus-run-session -- sh -c '"
          "printf %s \"$KORVI_TEST_KEYRING_PASSWORD\" | gnome-keyring-daemon --unlock --components=secrets >/dev/null "
          "&& exec \"$0\" \"$@\"' \"$@\"");
    } else {
      argv.push_back("exec >\"$KORVI_TEST_LOG\" 2>&1; exec \"$@\"");
    }
    argv.insert(argv.end(), {"sh", fs::read_symlink("/proc/self/exe").string(),
                             std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()});
    ChildProcess child(argv);
    const auto code = child.WaitForExitWithin(std::chrono::duration_cast<std::chrono::milliseconds>(kChildBound));
    output = FileText(log);
    return code.value_or(-1);
  }

 private:
  testing::TempFolder home_;
  testing::TempFolder logs_;
};

// Runs step in home, and fails the case (with the child's output) unless the
// child passed.
#define RUN_STEP(home, step, bus, output)                                                             \
  do {                                                                                                \
    const int code_ = (home).Run(step, bus, output);                                                  \
    ASSERT_EQ(code_, 0) << "step " << (step) << " failed or did not end:\n" << (output);               \
    ASSERT_NE((output).find("[  PASSED  ] 1 test"), std::string::npos) << "step " << (step) << ":\n" << (output); \
  } while (0)

// The password as another program of the desktop finds it: by the app's
// schema and the space's attributes, through libsecret.
std::optional<std::string> LookUpAsAnotherProgram(const ProtectionSpace& space, const std::string& user) {
  SecretSchema schema{};
  schema.name = choice::kSchemaName.data();
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {choice::attribute::kHost, SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {choice::attribute::kPort, SECRET_SCHEMA_ATTRIBUTE_INTEGER};
  schema.attributes[2] = {choice::attribute::kProtocol, SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[3] = {choice::attribute::kUser, SECRET_SCHEMA_ATTRIBUTE_STRING};
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(&schema, nullptr, &error, choice::attribute::kHost, space.host.c_str(),
                                             choice::attribute::kPort, space.port, choice::attribute::kProtocol,
                                             space.protocol.c_str(), choice::attribute::kUser, user.c_str(), nullptr);
  if (error != nullptr) {
    ADD_FAILURE() << "lookup failed: " << error->message;
    g_error_free(error);
  }
  if (found == nullptr) return std::nullopt;
  std::string password(found);
  secret_password_free(found);
  return password;
}

bool Dumpable() { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1; }

TEST(CredentialStorageKeyringTest, StoredPasswordComesBackFromTheKeyringAndNeverReachesAFile) {
  if (const auto step = Step()) {
    CredentialStorage storage(DataFile());
    if (*step == "store") {
      EXPECT_TRUE(Dumpable());
      storage.SetDefaultCredential({"ann", kPassword, CredentialPersistence::Permanent}, kSpace);
      storage.SetCredential({"bob", kOddPassword, CredentialPersistence::Permanent}, kSpace);
      storage.SetCredential({"cy", "other-space", CredentialPersistence::Permanent}, kNoRealmSpace);
      EXPECT_FALSE(Dumpable()) << "a process holding passwords can still be dumped";
      EXPECT_FALSE(fs::exists(DataFile()));
      EXPECT_EQ(LookUpAsAnotherProgram(kSpace, "ann"), kPassword);
    } else if (*step == "read") {
      const auto all = storage.CredentialsFor(kSpace);
      ASSERT_EQ(all.size(), 2u);
      EXPECT_EQ(all.at("ann").password, kPassword);
      EXPECT_EQ(all.at("bob").password, kOddPassword);
      EXPECT_EQ(all.at("bob").persistence, CredentialPersistence::Permanent);
      ASSERT_TRUE(storage.DefaultCredential(kSpace).has_value());
      EXPECT_EQ(storage.DefaultCredential(kSpace)->user, "ann");
      // A space without a realm is another space.
      ASSERT_EQ(storage.CredentialsFor(kNoRealmSpace).size(), 1u);
      EXPECT_EQ(storage.CredentialsFor(kNoRealmSpace).at("cy").password, "other-space");
      EXPECT_FALSE(storage.DefaultCredential(kNoRealmSpace).has_value());
      EXPECT_EQ(storage.AllProtectionSpaces().size(), 2u);
      // Another data folder's storage sees none of them.
      CredentialStorage other(fs::path(std::getenv("HOME")) / "elsewhere" / CredentialStorage::kFileName);
      EXPECT_TRUE(other.AllProtectionSpaces().empty());

      // A new default replaces the old one; a removed password is gone for
      // every program.
      storage.SetDefaultCredential({"bob", kOddPassword, CredentialPersistence::Permanent}, kSpace);
      EXPECT_EQ(storage.DefaultCredential(kSpace)->user, "bob");
      EXPECT_EQ(storage.CredentialsFor(kSpace).size(), 2u);
      storage.RemoveCredential("ann", kSpace);
      EXPECT_EQ(LookUpAsAnotherProgram(kSpace, "ann"), std::nullopt);
      EXPECT_EQ(storage.CredentialsFor(kSpace).size(), 1u);
      // A new password takes the old one's place and stays the default.
      storage.SetCredential({"bob", "renewed", CredentialPersistence::Permanent}, kSpace);
      ASSERT_EQ(storage.CredentialsFor(kSpace).size(), 1u);
      EXPECT_EQ(storage.CredentialsFor(kSpace).at("bob").password, "renewed");
      EXPECT_EQ(storage.DefaultCredential(kSpace)->user, "bob");
    }
    EXPECT_FALSE(CredentialStorage::FileFallback().has_value()) << "the service answered";
    return;
  }
  if (auto why = ChildHome::Missing(Bus::Keyring)) GTEST_SKIP() << *why;
  ChildHome home;
  std::string output;
  RUN_STEP(home, "store", Bus::Keyring, output);
  EXPECT_EQ(output.find(choice::kFileFallbackLine), std::string::npos) << output;
  // The keyring was written to the disk; the password is in no file in the clear or as hex.
  EXPECT_TRUE(fs::exists(home.Path() / "data" / "keyrings")) << "the keyring daemon kept nothing on the disk";
  EXPECT_EQ(FilesHolding(home.Path(), kPassword), std::vector<std::string>{});
  EXPECT_EQ(FilesHolding(home.Path(), kOddPassword), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(home.DataFolder() / CredentialStorage::kFileName));

  // A new keyring daemon on a new bus reads the keyring back from the disk.
  RUN_STEP(home, "read", Bus::Keyring, output);
  EXPECT_EQ(FilesHolding(home.Path(), kPassword), std::vector<std::string>{});
}

TEST(CredentialStorageKeyringTest, CredentialsJsonEntryMovesIntoTheKeyringAndLeavesTheFile) {
  if (const auto step = Step()) {
    CredentialStorage storage(DataFile());
    if (*step == "file") {
      // A run without a secret service kept the passwords in the file.
      storage.SetDefaultCredential({"ann", kPassword, CredentialPersistence::Permanent}, kSpace);
      storage.SetCredential({"bob", kOddPassword, CredentialPersistence::Synchronizable}, kSpace);
      EXPECT_TRUE(fs::exists(DataFile()));
    } else if (*step == "move") {
      const auto all = storage.CredentialsFor(kSpace);
      ASSERT_EQ(all.size(), 2u);
      EXPECT_EQ(all.at("ann").password, kPassword);
      EXPECT_EQ(all.at("bob").password, kOddPassword);
      EXPECT_EQ(all.at("bob").persistence, CredentialPersistence::Synchronizable);
      EXPECT_FALSE(fs::exists(DataFile())) << "the file stayed after its passwords moved";
      EXPECT_EQ(LookUpAsAnotherProgram(kSpace, "ann"), kPassword);
    } else if (*step == "after") {
      ASSERT_TRUE(storage.DefaultCredential(kSpace).has_value());
      EXPECT_EQ(storage.DefaultCredential(kSpace)->user, "ann");
      EXPECT_EQ(storage.DefaultCredential(kSpace)->password, kPassword);
      EXPECT_EQ(storage.CredentialsFor(kSpace).size(), 2u);
    }
    return;
  }
  if (auto why = ChildHome::Missing(Bus::Keyring)) GTEST_SKIP() << *why;
  ChildHome home;
  std::string output;
  RUN_STEP(home, "file", Bus::None, output);
  const fs::path file = home.DataFolder() / CredentialStorage::kFileName;
  ASSERT_NE(FileText(file).find(Hex(kPassword, false)), std::string::npos) << "the file run kept nothing";

  RUN_STEP(home, "move", Bus::Keyring, output);
  EXPECT_EQ(output.find(choice::kFileFallbackLine), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(FilesHolding(home.Path(), kPassword), std::vector<std::string>{});
  EXPECT_EQ(FilesHolding(home.Path(), kOddPassword), std::vector<std::string>{});

  RUN_STEP(home, "after", Bus::Keyring, output);
}

TEST(CredentialStorageKeyringTest, WithoutASecretServiceTheFileKeepsWorkingAndTheUserIsToldOnce) {
  if (const auto step = Step()) {
    // The window hears of the fallback once, as the terminal does.
    std::atomic<int> told{0};
    CredentialStorage::WatchFileFallback([&told] { ++told; });
    EXPECT_FALSE(CredentialStorage::FileFallback().has_value());
    CredentialStorage storage(DataFile());
    storage.SetDefaultCredential({"ann", kPassword, CredentialPersistence::Permanent}, kSpace);
    storage.SetCredential({"bob", "b", CredentialPersistence::Permanent}, kSpace);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(CredentialStorage::FileFallback().has_value());
    EXPECT_FALSE(Dumpable());
    CredentialStorage again(DataFile());  // another storage over the same file
    EXPECT_EQ(again.DefaultCredential(kSpace)->password, kPassword);
    again.RemoveCredential("bob", kSpace);
    EXPECT_EQ(storage.CredentialsFor(kSpace).size(), 1u);
    EXPECT_EQ(storage.AllProtectionSpaces().size(), 1u);
    // A watcher that comes later hears of it at once.
    int toldLater = 0;
    CredentialStorage::WatchFileFallback([&toldLater] { ++toldLater; });
    CredentialStorage::WatchFileFallback({});
    EXPECT_EQ(toldLater, 1);
    EXPECT_EQ(told, 1);
    return;
  }
  ChildHome home;
  std::string output;
  RUN_STEP(home, "file", Bus::None, output);
  EXPECT_EQ(Count(output, choice::kFileFallbackLine), 1) << output;
  struct stat info{};
  const fs::path file = home.DataFolder() / CredentialStorage::kFileName;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(FileText(file).find(Hex(kPassword, false)), std::string::npos);
}

// A peer that takes connections on a unix socket and never says a word: a
// session bus that hangs.
class SilentBus {
 public:
  explicit SilentBus(const fs::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0)
      throw std::runtime_error("silent bus not listening");
    taker_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) held_.push_back(c);
        else return;
      }
    });
  }
  ~SilentBus() {
    taker_.request_stop();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    taker_.join();
    for (int c : held_) ::close(c);
  }
  std::string Address() const { return "unix:path=" + path_.string(); }

 private:
  fs::path path_;
  int fd_ = -1;
  std::vector<int> held_;
  std::jthread taker_;
};

// The process id of the program that owns the secret service on this bus.
pid_t SecretServiceOwner() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_error_free(error);
    return -1;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_error_free(error);
    return -1;
  }
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

TEST(CredentialStorageKeyringTest, AServiceThatNeverAnswersCostsOneBoundedWait) {
  if (const auto step = Step()) {
    CredentialStorage storage(DataFile());
    pid_t keyring = -1;
    if (*step == "stopped") {
      storage.SetDefaultCredential({"ann", kPassword, CredentialPersistence::Permanent}, kSpace);
      keyring = SecretServiceOwner();
      ASSERT_GT(keyring, 0);
      ASSERT_EQ(::kill(keyring, SIGSTOP), 0);
    }
    const auto start = Clock::now();
    const auto first = storage.CredentialsFor(kSpace);
    const auto firstTook = Clock::now() - start;
    // The run goes on with the file, and does not wait for the service again.
    storage.SetDefaultCredential({"bob", "b", CredentialPersistence::Permanent}, kSpace);
    const auto secondTook = Clock::now() - start - firstTook;
    if (keyring > 0) ::kill(keyring, SIGCONT);
    EXPECT_LT(firstTook, choice::kServiceCallLimit + kDeadlineSlack);
    EXPECT_LT(secondTook, choice::kServiceCallLimit / 2);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(storage.DefaultCredential(kSpace)->user, "bob");
    EXPECT_TRUE(fs::exists(DataFile()));
    return;
  }
  if (auto why = ChildHome::Missing(Bus::Keyring)) GTEST_SKIP() << *why;
  const std::string why = "no answer within " + std::to_string(choice::kServiceCallLimit.count()) + " ms";
  {
    ChildHome home;
    std::string output;
    RUN_STEP(home, "stopped", Bus::Keyring, output);
    EXPECT_EQ(Count(output, choice::kFileFallbackLine), 1) << output;
    EXPECT_NE(output.find(why), std::string::npos) << output;
  }
  {
    ChildHome home;
    SilentBus bus(home.Path() / "run" / "silent-bus");
    std::string output;
    const int code = home.Run("silent", Bus::Given, output, bus.Address());
    ASSERT_EQ(code, 0) << output;
    EXPECT_EQ(Count(output, choice::kFileFallbackLine), 1) << output;
  }
}

}  // namespace
}  // namespace korvi
