/*
 * Exercises the toolkit-free presenters of the settings pages: general settings, debug logging and
 * stored credentials. Each test changes something through a presenter and then checks both what
 * the presenter shows and what reached the state beneath it, be that the settings, the logger or
 * the credential storage. The fixture supplies a main loop and a shell fixture with settings of
 * its own, while the logger's state is shared by the process and has to be put back.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/shell/credentials/KeychainCredentials.h"
#include "app/shell/debuglog/DebugLogTexts.h"
#include "app/shell/launch/ShellTexts.h"
#include "app/shell/sessions/SessionManager.h"
#include "testsupport/ShellTestFixture.h"
#include "app/shell/settings/DebugLoggingPresenter.h"
#include "app/shell/settings/GeneralSettingsPresenter.h"
#include "app/shell/settings/StoredCredentialsPresenter.h"
#include "app/shell/settings/SettingsTexts.h"
#include "foundation/logging/Logger.h"
#include "platform/credentialstorage/CredentialStorageChoices.h"
#include "foundation/settings/ConfigStore.h"
#include "platform/ui/MainLoop.h"

namespace korvi {
namespace {

namespace st = settings_text;

class SettingsPresentersTest : public ::testing::Test {
 protected:
  // Declared before the shell fixture, so the loop is made first and destroyed last.
  ui::MainLoop loop;
  testing::ShellFixture fx;
};

TEST_F(SettingsPresentersTest, GeneralShowsTheStoredSettingsAndStoresEveryChange) {
  GeneralSettingsPresenter page(&fx.settings);
  int changes = 0;
  page.Changed = [&] { ++changes; };
  // Nothing has been stored yet, so these are the defaults.
  EXPECT_EQ(page.ListSize(), 10);
  EXPECT_TRUE(page.Switch(st::kManageVisualEffectsSwitch).on);
  EXPECT_TRUE(page.Switch(st::kFormsAuthAutoLogonSwitch).on);
  EXPECT_FALSE(page.Switch(st::kSuppressHostInputSwitch).on);

  page.SetSwitch(st::kFormsAuthAutoLogonSwitch, false);
  page.SetListSize(25);
  // One notification for each of the two setters.
  EXPECT_EQ(changes, 2);
  // A second store over the same file shows that the changes were written out and not just held in
  // memory. The switch that was left alone still reads as its default.
  AppSettings reread(std::make_shared<UserDefaults>(fx.defaults->File()));
  EXPECT_FALSE(reread.FormsAuthAutoLogon());
  EXPECT_EQ(reread.MaximumListSize(), 25);
  EXPECT_TRUE(reread.ManageVisualEffects());
}

TEST_F(SettingsPresentersTest, GeneralListSizeStaysInsideItsRange) {
  GeneralSettingsPresenter page(&fx.settings);
  // The kept size is held to 1 through 50: 0 and -5 become 1, 51 becomes 50, and both ends stay as
  // they are. The setting must hold the corrected number too, not the one asked for.
  const struct {
    int32_t asked, kept;
  } cases[] = {{0, 1}, {-5, 1}, {51, 50}, {50, 50}, {1, 1}, {12, 12}};
  for (const auto& c : cases) {
    page.SetListSize(c.asked);
    EXPECT_EQ(page.ListSize(), c.kept) << c.asked;
    EXPECT_EQ(fx.settings.MaximumListSize(), c.kept) << c.asked;
  }
}

TEST_F(SettingsPresentersTest, GeneralShowsTheDefaultForAStoredSizeThatIsNoNumber) {
  // AppSettings throws on such a text, so the presenter has to catch the case and show 10 instead.
  fx.defaults->SetString(shell_text::kMaximumListSizeKey, "ten");
  GeneralSettingsPresenter page(&fx.settings);
  EXPECT_EQ(page.ListSize(), 10);
  // This one is a number but too large, so it is brought down to the maximum and not replaced by
  // the default.
  fx.defaults->SetString(shell_text::kMaximumListSizeKey, "999");
  page.Reload();
  EXPECT_EQ(page.ListSize(), GeneralSettingsPresenter::MaximumListSize());
}

TEST_F(SettingsPresentersTest, BlankingTheHostScreenHoldsInputSuppressionOn) {
  GeneralSettingsPresenter page(&fx.settings);
  // Blanking switches suppression on, locks its switch and stores both, since a darkened host must
  // not take input from its own keyboard and mouse.
  page.SetSwitch(st::kBlankHostScreenSwitch, true);
  EXPECT_TRUE(page.Switch(st::kSuppressHostInputSwitch).on);
  EXPECT_FALSE(page.Switch(st::kSuppressHostInputSwitch).enabled);
  EXPECT_TRUE(fx.settings.SuppressHostInput());

  int changes = 0;
  page.Changed = [&] { ++changes; };
  page.SetSwitch(st::kSuppressHostInputSwitch, false);  // held: the view is told to show it on again
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(page.Switch(st::kSuppressHostInputSwitch).on);
  EXPECT_TRUE(fx.settings.SuppressHostInput());

  // Ending the blanking releases the lock and also turns suppression off, in the page and in the
  // settings.
  page.SetSwitch(st::kBlankHostScreenSwitch, false);
  EXPECT_FALSE(page.Switch(st::kSuppressHostInputSwitch).on);
  EXPECT_TRUE(page.Switch(st::kSuppressHostInputSwitch).enabled);
  EXPECT_FALSE(fx.settings.SuppressHostInput());

  // Opened again over a blanked screen: held on, whatever was stored for it.
  fx.settings.SetBlankHostScreen(true);
  // A stored pair that the page itself would not leave behind: blanked, but with suppression off.
  fx.settings.SetSuppressHostInput(false);
  GeneralSettingsPresenter reopened(&fx.settings);
  EXPECT_TRUE(reopened.Switch(st::kSuppressHostInputSwitch).on);
  EXPECT_FALSE(reopened.Switch(st::kSuppressHostInputSwitch).enabled);
  // The count is one past the last switch, 4 where the switches run from 0 to 3, and is refused.
  EXPECT_THROW(reopened.Switch(st::kGeneralSwitchCount), InvalidArgumentError);
}

// Saves the logger's level and module mask before each test and restores them afterwards. Both are
// static state of Logger, so a test's changes would otherwise carry over into later tests of the
// same process.
class DebugLoggingPresenterTest : public SettingsPresentersTest {
 protected:
  DebugLoggingPresenterTest() : level_(Logger::Level()), mask_(Logger::ModuleMask()) {}
  ~DebugLoggingPresenterTest() override {
    Logger::SetLevel(level_);
    Logger::SetModuleMask(mask_);
  }
  int32_t level_;
  uint64_t mask_;
};

TEST_F(DebugLoggingPresenterTest, ModulesAreListedByTheirNamesOnly) {
  DebugLoggingPresenter page;
  ASSERT_EQ(page.Modules().size(), debug_logging::kListedModules.size());
  for (const auto& module : page.Modules()) {
    // The module's bit is the key to its name in the logger's own table, so the page cannot drift
    // away from the names the log uses.
    EXPECT_EQ(module.name, LogModuleNames().at(module.bit));
    EXPECT_EQ(module.name.find("0x"), std::string::npos) << module.name;
  }
  EXPECT_EQ(page.Modules().front().name, "Connection");
}

TEST_F(DebugLoggingPresenterTest, SwitchesPresetsAndLevelSetTheLoggerAndAreStored) {
  DebugLoggingPresenter page;
  // Starts from a known mask, as the logger may hold another one from earlier.
  Logger::SetModuleMask(0);
  EXPECT_EQ(page.Preset(), 0);  // Off

  page.SetModuleOn(log_module::kCertificates.bits, true);
  EXPECT_TRUE(page.ModuleOn(log_module::kCertificates.bits));
  // A single module matches none of the presets, so the page reports the custom one.
  EXPECT_EQ(page.Preset(), debug_log_text::kCustomPreset);
  // The mask is stored as decimal text: 4096 is 0x1000, the certificates module's bit alone.
  EXPECT_EQ(fx.defaults->StringForKey(config_key::kModuleMask).value_or(""), "4096");

  page.SetModuleOn(0x8000, true);  // not listed: nothing changes
  EXPECT_EQ(Logger::ModuleMask(), log_module::kCertificates.bits);

  page.ApplyPreset(1);  // All
  EXPECT_EQ(Logger::ModuleMask(), debug_log_text::kPresetMasks[1]);
  EXPECT_EQ(page.Preset(), 1);
  EXPECT_TRUE(std::all_of(page.Modules().begin(), page.Modules().end(),
                          [&](const auto& m) { return page.ModuleOn(m.bit); }));
  page.ApplyPreset(debug_log_text::kCustomPreset);  // applies nothing
  // An index beyond the presets is ignored as well, so the mask set by All stays.
  page.ApplyPreset(99);
  EXPECT_EQ(Logger::ModuleMask(), debug_log_text::kPresetMasks[1]);

  page.SetLevel(4);
  EXPECT_EQ(Logger::Level(), 4);
  EXPECT_EQ(page.Level(), 4);
  page.SetLevel(7);  // none of the five: kept as it was
  EXPECT_EQ(Logger::Level(), 4);
  // Set on the logger directly, past the page's own check. The page then answers -1, since no
  // level it offers matches.
  Logger::SetLevel(9);
  EXPECT_EQ(page.Level(), -1);
}

TEST_F(SettingsPresentersTest, StoredCredentialsAreListedByUserAndPlaceAndDeletedOneByOne) {
  // The page is given this storage and session manager explicitly, so it works on neither the
  // shared storage nor the app's own sessions.
  CredentialStorage storage(fx.folder.Path() / "data" / CredentialStorage::kFileName);
  KeychainCredentials credentials(storage);
  SessionManager sessions(&fx.settings, [] {});
  auto ann = sessions.OpenLaunchUrl("korvi://o?host=gw1&protocol=wss&target=pc&username=ann&password=a");
  auto bob = sessions.OpenLaunchUrl("korvi://o?host=gw2&protocol=wss&target=pc&username=bob&password=b");
  // Saving puts each session's password into the storage while the session keeps its copy, so both
  // places can be checked after a deletion.
  credentials.SavePassword(*ann);
  credentials.SavePassword(*bob);
  // The user name carries a terminal control sequence, and the space is not one of the gateways'
  // own, so the row belongs to the web consoles.
  storage.SetDefaultCredential({"web\x1b[2J", "w", CredentialPersistence::Permanent},
                               ProtectionSpace{"console", 443, "https", std::string("Console"), "form"});

  StoredCredentialsPresenter page(&storage, &sessions);
  page.Reload();
  // Where no secret service answered, the page says the passwords are in the file.
  EXPECT_EQ(page.StorageNotice(), CredentialStorage::FileFallback()
                                      ? std::optional<std::string>(credential_choice::kFileFallbackNotice)
                                      : std::nullopt);
  // Expected order: ann at gw1, bob at gw2, then the console, because gateways sort before web
  // consoles.
  ASSERT_EQ(page.Rows().size(), 3u);
  EXPECT_EQ(page.CountGroup(false), 2u);
  EXPECT_EQ(page.CountGroup(true), 1u);
  EXPECT_EQ(page.Rows()[0].user, "ann");
  EXPECT_FALSE(page.Rows()[0].webConsole);
  EXPECT_TRUE(page.Rows()[2].webConsole);
  // The escape character must not reach the title; the place is still spelled out as host, port
  // and protocol.
  EXPECT_EQ(page.Rows()[2].title.find('\x1b'), std::string::npos);
  EXPECT_NE(page.Rows()[2].title.find("console:443 (https)"), std::string::npos);

  EXPECT_EQ(page.EditButtonTitle(), "Edit");
  page.SetEditing(true);
  EXPECT_EQ(page.EditButtonTitle(), "Done");

  page.Remove(0);  // ann's: gone from the storage and from her session
  ASSERT_EQ(page.Rows().size(), 2u);
  EXPECT_EQ(page.Rows()[0].user, "bob");
  EXPECT_EQ(ann->Password(), "");
  EXPECT_EQ(bob->Password(), "b");
  // Counted through a fresh object over the same storage, so the deletion is confirmed there and
  // not just in the page's rows.
  EXPECT_EQ(KeychainCredentials(storage).CountGatewayCredentials(), 1);
  page.Remove(7);  // no such row
  EXPECT_EQ(page.Rows().size(), 2u);

  // Takes the console row and leaves bob's.
  page.ClearGroup(true);
  EXPECT_EQ(page.CountGroup(true), 0u);
  EXPECT_EQ(page.CountGroup(false), 1u);
  // Edit mode is still on from before. Removing the last row is what ends it, and bob's session
  // loses its copy as well.
  page.ClearGroup(false);
  EXPECT_TRUE(page.Rows().empty());
  EXPECT_FALSE(page.Editing());  // nothing left to edit
  EXPECT_EQ(page.EditButtonTitle(), "Edit");
  EXPECT_EQ(bob->Password(), "");
}

}  // namespace
}  // namespace korvi
