/*
 * Drives the settings screens the way a user would, through switches, steppers, buttons and list
 * rows, and checks the displays, the stored settings and the sessions afterwards. The first tests
 * cover the settings store and single pages that are loaded by GetView without a window. The later
 * ones put screens in a window and run the main loop until idle, so that presentation, appearance
 * and page changes take effect. Device and bundle are shared by the process, so tests that alter
 * them put them back.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/shell/credentials/KeychainCredentials.h"
#include "app/shell/launch/ShellTexts.h"
#include "app/shell/sessions/SessionManager.h"
#include "testsupport/ShellTestFixture.h"
#include "app/shell/settings/AppSettings.h"
#include "app/shell/settings/ConfigurationScreens.h"
#include "app/shell/settings/CredentialsManagementViewController.h"
#include "app/shell/settings/GeneralSettingsViewController.h"
#include "app/shell/settings/HelpScreen.h"
#include "app/shell/settings/SettingsArea.h"
#include "app/shell/settings/SettingsTexts.h"
#include "app/shell/debuglog/DebugConfigurationViewController.h"
#include "foundation/core/KorviError.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/Window.h"

namespace korvi {
namespace {

namespace text = shell_text;

class SettingsScreensTest : public ::testing::Test {
 protected:
  // Reset before the test as well as after it: a test may set the device idiom, and the next one
  // must start from the default whatever ran earlier.
  SettingsScreensTest() { ui::Device::Current().Reset(); }
  ~SettingsScreensTest() override { ui::Device::Current().Reset(); }

  ui::MainLoop loop;
  testing::ShellFixture fx;
};

TEST_F(SettingsScreensTest, FreshInstallDefaultsAreRegisteredNotWritten) {
  // The getters answer with defaults although nothing is stored.
  EXPECT_EQ(fx.settings.MaximumListSize(), 10);
  EXPECT_TRUE(fx.settings.ManageVisualEffects());
  EXPECT_FALSE(fx.settings.SuppressHostInput());
  EXPECT_FALSE(fx.settings.BlankHostScreen());
  EXPECT_TRUE(fx.settings.FormsAuthAutoLogon());
  // A default written to the store could no longer be told from a value the user chose, so the
  // keys must be absent even after the getters have run.
  EXPECT_FALSE(fx.defaults->ObjectForKey(text::kManageVisualEffectsKey).has_value());
  EXPECT_FALSE(fx.defaults->ObjectForKey(text::kMaximumListSizeKey).has_value());
}

TEST_F(SettingsScreensTest, SettingsAreStoredAsTheirKindsAndReadBackByAnotherStore) {
  fx.settings.SetMaximumListSize(25);
  fx.settings.SetManageVisualEffects(false);
  fx.settings.SetFormsAuthAutoLogon(false);
  // The size is kept as text, here "25".
  EXPECT_EQ(fx.defaults->StringForKey(text::kMaximumListSizeKey), "25");
  // Another store opened on the same file must see the values, so each setter has to have written
  // them by now.
  AppSettings reread(std::make_shared<UserDefaults>(fx.defaults->File()));
  EXPECT_EQ(reread.MaximumListSize(), 25);
  EXPECT_FALSE(reread.ManageVisualEffects());
  EXPECT_FALSE(reread.FormsAuthAutoLogon());
  fx.defaults->SetString(text::kMaximumListSizeKey, "ten");
  // The setting itself does not fall back to its default for a text that is no number; the caller
  // has to handle the exception.
  EXPECT_THROW(fx.settings.MaximumListSize(), FormatError);
}

TEST_F(SettingsScreensTest, StepperValueIsSavedTruncatedWithEverySwitch) {
  GeneralSettingsViewController page(&fx.settings);
  // Loads the view; the controls are used after this.
  page.GetView();
  EXPECT_EQ(page.MaximumListSizeStepper()->Value(), 10);
  EXPECT_EQ(page.MaximumListSizeDisplay()->Text(), "10 entries");
  // A stepper works in fractions while the setting is a whole number. 7.9 is cut to 7, where
  // rounding would have stored 8.
  page.MaximumListSizeStepper()->SetValue(7.9);
  page.MaximumListSizeChanged();
  EXPECT_EQ(fx.settings.MaximumListSize(), 7);
  EXPECT_EQ(page.MaximumListSizeDisplay()->Text(), "7 entries");
  // The switch starts on by default, so one toggle stores false.
  EXPECT_TRUE(page.ManageVisualEffectsEntry()->ToggleByUser());
  EXPECT_FALSE(fx.settings.ManageVisualEffects());
  // One step up stores 8 whether the stepper counts on from 7.9 or from 7, since 8.9 is cut to 8
  // too.
  EXPECT_TRUE(page.MaximumListSizeStepper()->IncrementByUser());
  EXPECT_EQ(fx.settings.MaximumListSize(), 8);
  EXPECT_TRUE(page.FormsAuthAutoLogonEntry()->ToggleByUser());
  EXPECT_FALSE(fx.settings.FormsAuthAutoLogon());
}

TEST_F(SettingsScreensTest, BlankHostScreenHoldsSuppressHostInputOn) {
  GeneralSettingsViewController page(&fx.settings);
  page.GetView();
  // References into the page's own controls, good while the page lives.
  ui::Switch& blank = *page.BlankHostScreenEntry();
  ui::Switch& suppress = *page.SuppressHostInputEntry();
  EXPECT_TRUE(suppress.Enabled());

  // A single toggle of the blanking must move the other switch, lock it and store both settings.
  ASSERT_TRUE(blank.ToggleByUser());
  EXPECT_TRUE(suppress.On());
  EXPECT_FALSE(suppress.Enabled());
  EXPECT_FALSE(suppress.ToggleByUser());  // held on
  EXPECT_TRUE(fx.settings.BlankHostScreen());
  EXPECT_TRUE(fx.settings.SuppressHostInput());

  // The second toggle gives the suppression switch back to the user, turned off and not left on.
  ASSERT_TRUE(blank.ToggleByUser());
  EXPECT_FALSE(suppress.On());
  EXPECT_TRUE(suppress.Enabled());
  EXPECT_FALSE(fx.settings.BlankHostScreen());
  EXPECT_FALSE(fx.settings.SuppressHostInput());
}

// Goes through the four combinations of the two stored settings. Blanking decides whether
// suppression is locked; the stored suppression counts when the screen is not blanked.
TEST_F(SettingsScreensTest, ReopeningWithHostScreenBlankedShowsSuppressionHeldOn) {
  struct Case {
    bool blank, suppress, shownOn, enabled;
  };
  // The second case is the telling one: suppression is stored as off, but with the host blanked it
  // is shown on and locked. In the third, suppression is on by the user's own choice and stays
  // switchable.
  const Case cases[] = {
      {true, true, true, false}, {true, false, true, false}, {false, true, true, true}, {false, false, false, true}};
  for (const Case& c : cases) {
    // Stored before the page is made, because the page takes its first state from the settings as
    // it loads.
    fx.settings.SetBlankHostScreen(c.blank);
    fx.settings.SetSuppressHostInput(c.suppress);
    GeneralSettingsViewController page(&fx.settings);
    page.GetView();
    EXPECT_EQ(page.SuppressHostInputEntry()->On(), c.shownOn) << c.blank << c.suppress;
    EXPECT_EQ(page.SuppressHostInputEntry()->Enabled(), c.enabled) << c.blank << c.suppress;
    // The blanking switch must stay usable in each case, or a locked suppression switch could not
    // be released from this page.
    EXPECT_TRUE(page.BlankHostScreenEntry()->Enabled());
  }
}

TEST_F(SettingsScreensTest, CredentialsPageCountsAndClearsEachGroup) {
  CredentialStorage storage(fx.folder.Path() / "data" / CredentialStorage::kFileName);
  KeychainCredentials credentials(storage);
  SessionManager sessions(&fx.settings, [] {});
  auto host = sessions.OpenLaunchUrl("korvi://o?host=gw1&protocol=wss&target=pc&username=ann&password=from-link");
  // A link to a recording goes through a gateway as well, so its password falls in the same group
  // as the host's.
  auto recording = sessions.OpenLaunchUrl("korvi://o?host=gw2&protocol=wss&recording=r&username=bob&password=b");
  credentials.SavePassword(*host);
  credentials.SavePassword(*recording);
  // Written straight to the storage under a web form's space, so it counts for the other group.
  storage.SetDefaultCredential({"web", "w", CredentialPersistence::Permanent},
                               ProtectionSpace{"console", 443, "https", std::string("Console"), "form"});

  CredentialsManagementViewController page(credentials, &sessions);
  page.GetView();
  // Two gateway passwords, the host's and the recording's, against one for the web console.
  EXPECT_EQ(page.GatewayCredentialsInfoDisplay()->Text(), "2 stored");
  EXPECT_EQ(page.WebConsoleCredentialsInfoDisplay()->Text(), "1 stored");

  // A full press, down and then up, is made so that the button's own wiring is tested and not just
  // its action.
  ASSERT_TRUE(page.ClearGatewayCredentialsButton()->TouchDownByUser());
  ASSERT_TRUE(page.ClearGatewayCredentialsButton()->TouchUpByUser(true));
  EXPECT_EQ(page.GatewayCredentialsInfoDisplay()->Text(), "0 stored");
  EXPECT_EQ(page.WebConsoleCredentialsInfoDisplay()->Text(), "1 stored");
  // Clearing the group empties the sessions' copies too; a copy left behind would let the next
  // connect go through without asking.
  EXPECT_EQ(host->Password(), "");
  EXPECT_EQ(recording->Password(), "");

  page.ClearWebConsoleCredentialsAction();
  EXPECT_EQ(page.WebConsoleCredentialsInfoDisplay()->Text(), "0 stored");
  // Clearing passwords forgets no session: the host opened by the link is still known. The
  // recording is not counted among the hosts.
  EXPECT_EQ(sessions.GetHostKeys().size(), 1u);
}

TEST_F(SettingsScreensTest, HelpScreenLoadsTheBundledPageAndTellsWhenClosed) {
  auto root = std::make_shared<ui::ViewController>();
  auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
  window->SetRootViewController(root);
  // The root has to be in a visible window before it presents another screen.
  window->MakeKeyAndVisible();

  auto help = std::make_shared<HelpScreen>();
  root->Present(help, true);
  // Lets the animated presentation finish and the page load before the web view is examined.
  loop.RunUntilIdle();
  ASSERT_NE(help->WebContentView(), nullptr);
  // Exactly one request, so appearing does not load the document a second time.
  ASSERT_EQ(help->WebContentView()->Requests().size(), 1u);
  EXPECT_EQ(help->WebContentView()->Url(), HelpScreen::HelpUrl());
  EXPECT_NE(HelpScreen::HelpUrl().find(std::string(text::kHelpDocumentPath)), std::string::npos);

  int closed = 0;
  help->Closed = [&](HelpScreen& screen) {
    EXPECT_EQ(&screen, help.get());
    // The dismissal must be complete by the time the listener runs, so that it could present
    // another screen from the same root.
    EXPECT_EQ(root->Presented(), nullptr);
    ++closed;
  };
  help->CloseButton();
  // Told exactly once, and with no further run of the loop.
  EXPECT_EQ(closed, 1);

  auto quiet = std::make_shared<HelpScreen>();
  root->Present(quiet, false);
  quiet->CloseButton();  // no callback: nothing further
  EXPECT_EQ(root->Presented(), nullptr);

  // Held by its presenter alone, as a window shows it: the close still
  // reaches its listener, with the screen alive while it is told.
  HelpScreen* only = nullptr;
  {
    // The local pointer goes at the end of this block, which leaves the presenter as the screen's
    // owner. The raw pointer is usable just as long as the screen stays presented.
    auto shown = std::make_shared<HelpScreen>();
    only = shown.get();
    root->Present(shown, false);
  }
  int told = 0;
  only->Closed = [&](HelpScreen& screen) {
    // Dismissal drops the presenter's hold, so the screen has to keep itself and its callback
    // alive through this call.
    EXPECT_EQ(screen.Closed != nullptr, true);
    ++told;
  };
  only->CloseButton();
  // From here on the raw pointer is left alone, since the screen may be gone; the counter and the
  // root tell the outcome.
  EXPECT_EQ(told, 1);
  EXPECT_EQ(root->Presented(), nullptr);
}

TEST_F(SettingsScreensTest, SettingsRootShowsTheVersionAndOpensTheFirstPageOnATablet) {
  // The main bundle is shared by the process; its folder is remembered here and put back at the
  // end.
  const auto bundle_folder = ui::Bundle::Main().Folder();
  ui::Bundle::Main().SetFolder(fx.folder.Path());
  // The version row reads this property list, so the test writes one with a known version into its
  // own folder.
  std::ofstream(fx.folder.Path() / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
         "<key>CFBundleShortVersionString</key><string>3.4</string></dict></plist>";
  std::vector<ui::IndexPath> opened;
  {
    ConfigurationViewController phone;
    phone.PerformPageSegue = [&](ui::IndexPath p) { opened.push_back(p); };
    phone.GetView();
    EXPECT_EQ(phone.AboutVersionDisplay()->Text(), "Version 3.4");
    // On a phone, loading the list asks for no page.
    EXPECT_TRUE(opened.empty());
  }
  // Set before the tablet's screen is made, as the screen decides by the device while it loads.
  ui::Device::Current().SetIdiom(ui::UserInterfaceIdiom::Pad);
  ConfigurationViewController tablet;
  tablet.PerformPageSegue = [&](ui::IndexPath p) { opened.push_back(p); };
  tablet.GetView();
  // On a tablet the list asks for its first row by itself, once.
  EXPECT_EQ(opened, (std::vector<ui::IndexPath>{{0, 0}}));

  ConfigurationSplitViewController split;
  split.GetView();
  EXPECT_EQ(split.PreferredDisplayMode(), 2);
  ui::ViewController pane;
  // The delegate keeps the list pane in view even in portrait.
  EXPECT_FALSE(split.Delegate()->ShouldHideViewController(split, pane, ui::InterfaceOrientation::Portrait));

  // The same key again, now holding an integer where a string is expected.
  std::ofstream(fx.folder.Path() / "Info.plist", std::ios::trunc)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
         "<key>CFBundleShortVersionString</key><integer>3</integer></dict></plist>";
  ConfigurationViewController wrong;
  // The wrong kind is reported as an exception and not turned into the text "3".
  EXPECT_THROW(wrong.GetView(), InvalidCastError);
  ui::Bundle::Main().SetFolder(bundle_folder);
}

// The settings area opens with the General page beside the list, and the
// list shows that page's row as the chosen one, on a phone as on a tablet;
// choosing it that way opens nothing more.
TEST_F(SettingsScreensTest, TheSettingsRootShowsTheFirstPageChosenWhenItLoads) {
  for (const auto idiom : {ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad}) {
    SCOPED_TRACE(idiom == ui::UserInterfaceIdiom::Pad ? "tablet" : "phone");
    ui::Device::Current().SetIdiom(idiom);
    auto general = std::make_shared<GeneralSettingsViewController>(&fx.settings);
    SettingsArea area(general);
    std::vector<ui::IndexPath> opened;
    // The area's own handler is kept and called from the recording one, so requests are noted
    // while pages still open as usual.
    const auto open = area.Root()->PerformPageSegue;
    area.Root()->PerformPageSegue = [&](ui::IndexPath p) {
      opened.push_back(p);
      open(p);
    };
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 1024, 768));
    window->SetRootViewController(area.Split());
    window->MakeKeyAndVisible();
    loop.RunUntilIdle();

    ui::TableView& list = area.Root()->GetTableView();
    ASSERT_NE(list.CellAt({0, settings_text::kGeneralPage}), nullptr);
    EXPECT_EQ(list.SelectedRow(), (ui::IndexPath{0, settings_text::kGeneralPage}));
    auto* shown = dynamic_cast<ui::NavigationController*>(area.Split()->Secondary());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Top(), general.get());
    // Only the tablet's list asks for the first page by itself. That request finds the general
    // stack already in the detail pane, and OpenPage returns without a change, so both devices end
    // up showing the same page.
    const std::vector<ui::IndexPath> segues =
        idiom == ui::UserInterfaceIdiom::Pad ? std::vector<ui::IndexPath>{{0, 0}} : std::vector<ui::IndexPath>{};
    EXPECT_EQ(opened, segues);
  }
}

// The root list's rows as the user sees them: the texts of each row's labels.
std::vector<std::string> RowTitles(ui::TableView& table) {
  std::vector<std::string> titles;
  // Goes through the rows of each section, so the version row comes after the pages.
  for (const ui::IndexPath& path : table.IndexPathsForRows()) titles.push_back(table.CellAt(path)->TextLabel().Text());
  return titles;
}

TEST_F(SettingsScreensTest, SettingsAreaListsItsPagesAndOpensTheChosenOneBesideTheList) {
  SessionManager sessions(&fx.settings, [] {});
  auto general = std::make_shared<GeneralSettingsViewController>(&fx.settings);
  SettingsArea area(general, &sessions);
  auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 1024, 768));
  // The split view is the window's root, so both panes are laid out and appear as they do in the
  // app.
  window->SetRootViewController(area.Split());
  window->MakeKeyAndVisible();
  loop.RunUntilIdle();

  ui::TableView& list = area.Root()->GetTableView();
  const std::vector<std::string> pages = RowTitles(list);
  ASSERT_EQ(pages.size(), 5u);  // the four pages and the version row
  for (int i = 0; i < settings_text::kPageCount; ++i) EXPECT_EQ(pages[std::size_t(i)], settings_text::kPageTitles[std::size_t(i)]);
  // A page row carries the arrow that marks it as leading somewhere.
  EXPECT_EQ(list.CellAt({0, 1})->Accessory(), ui::CellAccessory::DisclosureIndicator);
  // The general page is shown first, beside the list, never hidden.
  EXPECT_FALSE(area.Split()->PrimaryHidden());
  auto* shown = dynamic_cast<ui::NavigationController*>(area.Split()->Secondary());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Top(), general.get());
  EXPECT_EQ(shown->Bar().Title(), "General");
  // Every general switch has its caption in the page.
  int captions = 0;
  for (const auto& view : general->GetView().Subviews()) {
    if (auto* label = dynamic_cast<ui::Label*>(view.get())) {
      // Each match adds one, so four captions shown once each give 4; a missing or repeated
      // caption would change the sum.
      for (auto caption : settings_text::kGeneralSwitchCaptions) captions += label->Text() == caption;
    }
  }
  EXPECT_EQ(captions, 4);

  // Choosing Debug logging opens its page, which fills its rows as it appears.
  ASSERT_TRUE(list.SelectRowByUser({0, settings_text::kDebugLoggingPage}));
  loop.RunUntilIdle();
  // Page gives the controller inside the stack, while the split view's secondary pane is the stack
  // around it, hence the two separate checks.
  auto* debug = dynamic_cast<DebugConfigurationViewController*>(area.Page(settings_text::kDebugLoggingPage));
  ASSERT_NE(debug, nullptr);
  shown = dynamic_cast<ui::NavigationController*>(area.Split()->Secondary());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Top(), debug);
  EXPECT_EQ(shown->Bar().Title(), "Debug logging");
  // The split view does not report the swap to its panes, so these two states hold because
  // OpenPage passes the transitions on: the new page has appeared and the general page has
  // disappeared.
  EXPECT_EQ(debug->Appearance(), ui::AppearanceState::Appeared);
  EXPECT_EQ(general->Appearance(), ui::AppearanceState::Disappeared);
  // The rows are filled when the page appears, so an empty section here would mean that it was
  // never told.
  EXPECT_GT(debug->GetTableView().NumberOfRows(4), 0);

  // Stored credentials, then back to Debug logging: the same page again.
  ASSERT_TRUE(list.SelectRowByUser({0, settings_text::kStoredCredentialsPage}));
  auto* stored = dynamic_cast<CredentialsManagementViewController*>(area.Page(settings_text::kStoredCredentialsPage));
  ASSERT_NE(stored, nullptr);
  // The count is filled in without another run of the loop, as the appearance calls are made
  // directly within the selection.
  EXPECT_EQ(stored->GatewayCredentialsInfoDisplay()->Text(), "0 stored");
  EXPECT_EQ(stored->ClearGatewayCredentialsButton()->CurrentTitle(), settings_text::kClearGatewayButton);
  ASSERT_TRUE(list.SelectRowByUser({0, settings_text::kDebugLoggingPage}));
  // The same controller as before and not a new one: a page keeps its state while another is
  // shown.
  EXPECT_EQ(area.Page(settings_text::kDebugLoggingPage), debug);
  EXPECT_EQ(debug->Appearance(), ui::AppearanceState::Appeared);
  // The version row is not a page.
  EXPECT_TRUE(list.SelectRowByUser({1, 0}));
  // The row can be selected, but it lies in section 1, which the area's handler ignores, so the
  // debug page stays in the detail pane.
  EXPECT_EQ(dynamic_cast<ui::NavigationController*>(area.Split()->Secondary())->Top(), debug);
}

}  // namespace
}  // namespace korvi
