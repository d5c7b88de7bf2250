// Where no secret service answers on the desktop's session bus, a password
// the user signs in with is kept in the data folder's private file, and the
// window says so in a notice of its header bar, where a person (and
// assistive technology) finds it without any page moving.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/credentialstorage/CredentialStorage.h"
#include "platform/credentialstorage/CredentialStorageChoices.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"
#include "testsupport/desktop/AccessibleWidgets.h"
#include "testsupport/desktop/DesktopUserSession.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartWait = 60s;
constexpr auto kWait = 30s;
// Where the system keeps the accessibility bus's activation file.
const fs::path kAccessibilityService = "/usr/share/dbus-1/services/org.a11y.Bus.service";

// A private session bus that can start the accessibility bus and nothing
// else: no keyring daemon is activated on it, so no secret service answers.
// The programs started while it lives use it.
class BusWithoutSecretService {
 public:
  static std::optional<std::string> Unavailable() {
    if (!ChildProcess::Available("dbus-daemon")) return "dbus-daemon is not installed (scripts/setup installs it)";
    if (!fs::exists(kAccessibilityService)) return "the accessibility bus (at-spi2-core) is not installed";
    return std::nullopt;
  }

  BusWithoutSecretService() {
    const fs::path services = folder_.Path() / "services";
    fs::create_directories(services);
    fs::copy_file(kAccessibilityService, services / kAccessibilityService.filename());
    const fs::path config = folder_.Path() / "session.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << folder_.Path().string() << "</listen><auth>EXTERNAL</auth><servicedir>"
                          << services.string()
                          << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile", "--print-address=1"});
    const std::string address = daemon_->ReadLine();
    if (address.empty()) throw std::runtime_error("dbus-daemon gave no address");
    if (const char* earlier = ::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = earlier;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~BusWithoutSecretService() {
    if (previous_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    daemon_.reset();
  }
  BusWithoutSecretService(const BusWithoutSecretService&) = delete;
  BusWithoutSecretService& operator=(const BusWithoutSecretService&) = delete;

 private:
  testing::TempFolder folder_;
  std::unique_ptr<ChildProcess> daemon_;
  std::optional<std::string> previous_;
};

int Count(const std::vector<std::string>& lines, std::string_view part) {
  int n = 0;
  for (const auto& line : lines) n += line.find(part) != std::string::npos;
  return n;
}

TEST(DesktopPasswordFileNotice, WithoutASecretServiceTheWindowSaysThatPasswordsGoToTheFile) {
  if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;
  if (auto why = AccessibilityBus::Unavailable()) GTEST_SKIP() << *why;
  if (auto why = BusWithoutSecretService::Unavailable()) GTEST_SKIP() << *why;
  BusWithoutSecretService bus;
  DesktopUserOptions options;
  options.accessible = true;
  options.linkWithPassword = false;
  DesktopUserSession user(KORVI_PROGRAM, KORVI_TESTHOST, options);
  ASSERT_TRUE(user.WaitForWindow(kStartWait)) << user.Transcript();
  const std::string notice(credential_choice::kFileFallbackNotice);

  // The user signs in with the typed password, which is then kept, in the
  // private file.
  ASSERT_TRUE(user.WaitForKorviLine("alert: Sign in", kWait)) << user.Transcript();
  // The line is written as the prompt is asked; its dialog takes the
  // keyboard a moment later.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  user.Type(user.Password());
  user.Key("Return");
  const fs::path file = user.Home() / ".local/share/korvi" / CredentialStorage::kFileName;
  bool kept = false;
  for (const auto deadline = std::chrono::steady_clock::now() + kWait; !kept && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(100ms))
    kept = fs::exists(file);
  EXPECT_TRUE(kept) << user.Transcript();

  // The window's notice says so, at the end of its header bar.
  const auto shown = FindAccessible("push button", notice, kWait);
  ASSERT_TRUE(shown) << "no notice in the window\n" << user.Transcript();
  EXPECT_LT(shown->y, 60) << "the notice is not in the header bar";
  // The terminal said it once too.
  EXPECT_EQ(Count(user.KorviLines(), credential_choice::kFileFallbackLine), 1) << user.Transcript();

  user.CloseWindow();
  EXPECT_EQ(user.WaitForKorviExit(kWait), 0) << user.Transcript();
}

}  // namespace
}  // namespace korvi
