// Settings as a person meets them: the real korvi in a window on a private
// display, its Settings page's widgets found through the accessibility tree
// by role and name and clicked where they are shown; what is checked is what
// the program stored in its files and what it shows when started again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/desktop/dialogs/Mnemonics.h"
#include "app/shell/debuglog/DebugLogTexts.h"
#include "app/shell/launch/ShellTexts.h"
#include "app/program/AppRootTexts.h"
#include "app/shell/settings/DebugLoggingPresenter.h"
#include "app/shell/settings/SettingsTexts.h"
#include "foundation/logging/LogModules.h"
#include "platform/credentialstorage/CredentialStorage.h"
#include "platform/credentialstorage/CredentialStorageChoices.h"
#include "testsupport/desktop/AccessibleWidgets.h"
#include "testsupport/desktop/DesktopUserSession.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;
namespace st = settings_text;

constexpr auto kWait = 60s;

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WaitForFile(const std::filesystem::path& file, const std::function<bool(const std::string&)>& seen) {
  for (const auto deadline = std::chrono::steady_clock::now() + kWait; std::chrono::steady_clock::now() < deadline;) {
    if (seen(FileText(file))) return true;
    std::this_thread::sleep_for(100ms);
  }
  return seen(FileText(file));
}

class DesktopSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = DesktopUserSession::Unavailable()) GTEST_SKIP() << *why;
    if (auto why = AccessibilityBus::Unavailable()) GTEST_SKIP() << *why;
    bus_ = std::make_unique<AccessibilityBus>();
    DesktopUserOptions options;
    options.passLink = false;
    options.startKorvi = false;
    options.accessible = true;
    user_ = std::make_unique<DesktopUserSession>(KORVI_PROGRAM, KORVI_TESTHOST, options);
  }

  std::filesystem::path DataFolder() const { return user_->Home() / ".local/share/korvi"; }

  // Starts korvi and shows its Settings page (Alt and the tab's digit).
  void OpenSettings() {
    user_->StartKorvi();
    ASSERT_TRUE(user_->WaitForWindow(kWait)) << user_->Transcript();
    user_->Key("alt+" + std::to_string(app_root_text::kSettingsTab + 1));
    ASSERT_TRUE(FindAccessible("label", std::string(st::kPageTitles[st::kGeneralPage]), kWait)) << user_->Transcript();
  }
  // Clicks the widget of this role and name where it is shown.
  void Press(const std::string& role, const std::string& name) {
    const auto box = FindAccessible(role, name, kWait);
    ASSERT_TRUE(box) << role << " \"" << name << "\" is not shown\n" << user_->Transcript();
    const auto [x, y] = box->Centre();
    user_->Click(x, y);
  }
  // Whether the widget shows the state (e.g. "checked"), looked at until it does.
  bool WaitForState(const std::string& role, const std::string& name, const std::string& state, bool present) {
    for (const auto deadline = std::chrono::steady_clock::now() + kWait; std::chrono::steady_clock::now() < deadline;) {
      const auto box = FindAccessible(role, name, kWait);
      if (box && box->states.contains(state) == present) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  void CloseKorvi() {
    user_->CloseWindow();
    ASSERT_TRUE(user_->WaitForKorviExit(kWait).has_value()) << user_->Transcript();
  }

  std::unique_ptr<AccessibilityBus> bus_;
  std::unique_ptr<DesktopUserSession> user_;
};

// The page opens on General, chosen in its list; a switch named by what it
// sets is stored, and shown so when the program starts again.
TEST_F(DesktopSettingsTest, AGeneralSwitchIsStoredAndShownSoAtTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(OpenSettings());
  const std::string logon(st::kGeneralSwitchCaptions[st::kFormsAuthAutoLogonSwitch]);
  ASSERT_TRUE(WaitForState("check box", logon, "checked", true)) << "on by default\n" << user_->Transcript();
  const auto general = FindAccessible("list item", "", kWait);
  ASSERT_TRUE(general);
  EXPECT_TRUE(general->states.contains("selected")) << "the General row is not shown as chosen";

  Press("check box", logon);
  const auto settings = DataFolder() / "UserDefaults.json";
  const std::string stored = "\"" + std::string(shell_text::kFormsAuthAutoLogonKey) + "\": false";
  EXPECT_TRUE(WaitForFile(settings, [&](const std::string& text) { return text.find(stored) != std::string::npos; }))
      << FileText(settings);
  CloseKorvi();

  ASSERT_NO_FATAL_FAILURE(OpenSettings());
  EXPECT_TRUE(WaitForState("check box", logon, "checked", false)) << user_->Transcript();
  CloseKorvi();
}

// Alt and a caption's letter moves the keyboard to its control, here a
// switch, which Space then turns: the letter of the section shown, though
// other sections' captions have letters of their own.
TEST_F(DesktopSettingsTest, AltAndACaptionsLetterReachesItsSwitch) {
  ASSERT_NO_FATAL_FAILURE(OpenSettings());
  const std::string logon(st::kGeneralSwitchCaptions[st::kFormsAuthAutoLogonSwitch]);
  ASSERT_TRUE(WaitForState("check box", logon, "checked", true)) << "on by default\n" << user_->Transcript();
  // The section's letters, chosen as it chooses them: the list size's
  // caption, then the switches' in order.
  std::vector<std::string_view> captions{st::kListSizeCaption};
  captions.insert(captions.end(), st::kGeneralSwitchCaptions.begin(), st::kGeneralSwitchCaptions.end());
  const char letter = gtk::MnemonicOf(gtk::MarkMnemonics(captions)[1 + st::kFormsAuthAutoLogonSwitch]);
  ASSERT_NE(letter, '\0');
  user_->Key(std::string("alt+") + letter);
  user_->Key("space");
  EXPECT_TRUE(WaitForState("check box", logon, "checked", false)) << user_->Transcript();
  const auto settings = DataFolder() / "UserDefaults.json";
  const std::string stored = "\"" + std::string(shell_text::kFormsAuthAutoLogonKey) + "\": false";
  EXPECT_TRUE(WaitForFile(settings, [&](const std::string& text) { return text.find(stored) != std::string::npos; }))
      << FileText(settings);
  CloseKorvi();
}

// Debug logging names its modules, and the level chosen there is stored.
TEST_F(DesktopSettingsTest, DebugLoggingNamesItsModulesAndStoresTheLevel) {
  ASSERT_NO_FATAL_FAILURE(OpenSettings());
  ASSERT_NO_FATAL_FAILURE(Press("label", std::string(st::kPageTitles[st::kDebugLoggingPage])));
  for (const LogModule module : debug_logging::kListedModules) {
    EXPECT_TRUE(FindAccessible("check box", LogModuleNames().at(module.bits), kWait)) << module.bits;
  }
  // A bit no part of the program logs under is not offered as a nameless module.
  EXPECT_FALSE(FindAccessible("check box", LogModuleNames().at(0x8000), 0ms));

  // The level's list opens on the level chosen; Debug is its last entry.
  ASSERT_NO_FATAL_FAILURE(Press("combo box", std::string(debug_logging::kLevelCaption)));
  ASSERT_TRUE(FindAccessible("label", "Debug", kWait));
  user_->Key("End");
  user_->Key("Return");
  const auto settings = DataFolder() / "UserDefaults.json";
  EXPECT_TRUE(WaitForFile(settings, [](const std::string& text) {
    return text.find("\"LogLevel\": \"4\"") != std::string::npos;
  })) << FileText(settings);
  CloseKorvi();
}

// A stored gateway password is listed by user and place; Edit (then Done)
// offers its delete button, which removes it from the program's file.
TEST_F(DesktopSettingsTest, AStoredPasswordIsListedAndDeleted) {
  std::filesystem::create_directories(DataFolder());
  const auto file = DataFolder() / CredentialStorage::kFileName;
  {
    // Stored in the file, as where no secret service answers: the test's own
    // storage is kept off the session bus korvi will use.
    const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    CredentialStorage storage(file);
    storage.SetDefaultCredential({"ann", "kept-secret", CredentialPersistence::Permanent},
                                 ProtectionSpace{"127.0.0.1", 8443, "https", std::string(shell_text::kCredentialRealm),
                                                 std::string(shell_text::kAuthenticationMethod)});
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  }
  // The file keeps its texts as hex digits.
  std::string secret;
  for (unsigned char c : std::string("kept-secret")) {
    constexpr char kDigits[] = "0123456789abcdef";
    secret += kDigits[c >> 4];
    secret += kDigits[c & 15];
  }
  const auto hasAnn = [&](const std::string& text) { return text.find(secret) != std::string::npos; };
  ASSERT_TRUE(hasAnn(FileText(file))) << FileText(file);
  ASSERT_NO_FATAL_FAILURE(OpenSettings());
  Press("label", std::string(st::kPageTitles[st::kStoredCredentialsPage]));
  const std::string row = "ann at 127.0.0.1:8443 (https)";
  ASSERT_TRUE(FindAccessible("label", row, kWait)) << user_->Transcript();
  // No secret service answers on the test's bus: the page says where the passwords are.
  EXPECT_TRUE(FindAccessible("label", std::string(credential_choice::kFileFallbackNotice), kWait));
  Press("push button", std::string(st::kEditButton));
  ASSERT_TRUE(FindAccessible("push button", std::string(st::kDoneButton), kWait)) << "Edit does not read Done";
  Press("push button", "Delete the password of " + row);
  EXPECT_TRUE(WaitForFile(file, [&](const std::string& text) { return !hasAnn(text); })) << FileText(file);
  EXPECT_TRUE(FindAccessible("label", std::string(st::kNoCredentials), kWait));
  CloseKorvi();
}

// Deleting the log files is asked first, in the page: Cancel keeps them,
// Delete removes every one but the file being written.
TEST_F(DesktopSettingsTest, LogFilesAreDeletedOnlyOnceTheQuestionIsAnsweredWithDelete) {
  // A first run leaves its log file behind; the second writes its own.
  user_->StartKorvi();
  ASSERT_TRUE(user_->WaitForWindow(kWait)) << user_->Transcript();
  ASSERT_NO_FATAL_FAILURE(CloseKorvi());
  const auto logs = DataFolder() / "Logs";
  const auto logCount = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(logs))
      if (entry.path().extension() == ".log") ++count;
    return count;
  };
  ASSERT_NO_FATAL_FAILURE(OpenSettings());
  ASSERT_EQ(logCount(), 2);
  ASSERT_NO_FATAL_FAILURE(Press("label", std::string(st::kPageTitles[st::kDebugLoggingPage])));

  const std::string question(debug_log_text::kDeleteMessage);
  ASSERT_NO_FATAL_FAILURE(Press("push button", std::string(debug_logging::kDeleteLogFilesButton)));
  ASSERT_TRUE(FindAccessible("label", question, kWait)) << user_->Transcript();
  ASSERT_NO_FATAL_FAILURE(Press("push button", std::string(debug_log_text::kDeleteCancel)));
  EXPECT_EQ(logCount(), 2);

  ASSERT_NO_FATAL_FAILURE(Press("push button", std::string(debug_logging::kDeleteLogFilesButton)));
  ASSERT_NO_FATAL_FAILURE(Press("push button", std::string(debug_log_text::kDeleteConfirm)));
  for (const auto deadline = std::chrono::steady_clock::now() + kWait;
       logCount() != 1 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(logCount(), 1);
  CloseKorvi();
}

}  // namespace
}  // namespace korvi
