// The settings page in a window of its own on a private X display: what a
// person sees of it (every label whole, at a small and a large window and
// with the text scaled up) and what its controls store.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop/settings/SettingsPage.h"
#include "app/desktop/settings/SettingsPageTexts.h"
#include "testsupport/desktop/GtkWidgetChecks.h"
#include "testsupport/desktop/TestDisplay.h"
#include "app/shell/credentials/KeychainCredentials.h"
#include "app/program/ProgramHelp.h"
#include "app/shell/sessions/SessionManager.h"
#include "testsupport/ShellTestFixture.h"
#include "app/shell/settings/DebugLoggingPresenter.h"
#include "app/shell/settings/SettingsTexts.h"
#include "foundation/logging/LogModules.h"
#include "platform/ui/MainLoop.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi::gtk {
namespace {

using namespace std::chrono_literals;
namespace st = settings_text;

// Each test gets its own settings, storage and session manager, and the page is built on these
// rather than on the app's own. A test calls Show first, since the lookup helpers search the page
// it makes, and ShowSection before looking for anything that must be mapped.
class SettingsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once, with storage and sessions still null; TearDown runs all the
    // same and has to cope with that.
    if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
    OpenWidgetTestDisplay();
    storage = std::make_unique<CredentialStorage>(fx.folder.Path() / "data" / CredentialStorage::kFileName);
    sessions = std::make_unique<SessionManager>(&fx.settings, [] {});
  }
  void TearDown() override {
    // The window goes first because its page holds pointers to the settings, storage and sessions,
    // which are destroyed after TearDown.
    if (window) gtk_window_destroy(GTK_WINDOW(window));
    // The condition is never true, so GTK runs for the full 50 ms and can finish what the destroy
    // began.
    RunGtkUntil([] { return false; }, 50ms);
    // GtkSettings belongs to the display, so a text scale left by one test would carry over to the
    // next. The default is null when no display is open.
    if (GtkSettings* s = gtk_settings_get_default()) g_object_set(s, "gtk-xft-dpi", kNormalDpi, nullptr);
  }

  // The page in a window of this size; true once GTK has laid it out.
  bool Show(int width, int height) {
    // The first part is an empty makeHelp, so the Help section shows the program's own text.
    page = MakeSettingsPage({{}, &fx.settings, storage.get(), sessions.get()});
    window = gtk_window_new();
    // Without a title bar the page gets the whole of the requested size.
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_child(GTK_WINDOW(window), page);
    gtk_window_present(GTK_WINDOW(window));
    return RunGtkUntil([&] { return gtk_widget_get_width(page) > 0 && gtk_widget_get_mapped(page); }, 5s);
  }
  void ShowSection(std::size_t index) {
    GtkWidget* stack = FindWidgets(page, [](GtkWidget* w) { return GTK_IS_STACK(w); }).front();
    gtk_stack_set_visible_child_name(GTK_STACK(stack), std::string(settings_page::kSectionNames[index]).c_str());
    Settle();
  }
  // Lets GTK lay out what changed.
  void Settle() {
    int turns = 0;
    // The count is raised at each check: ten checks fail and the eleventh ends the wait, or the 2
    // s limit does.
    RunGtkUntil([&] { return ++turns > 10; }, 2s);
  }
  GtkWidget* SwitchNamed(std::string_view caption) {
    for (GtkWidget* w : FindWidgets(page, [](GtkWidget* w) { return GTK_IS_SWITCH(w); })) {
      // Relies on the layout PreferenceRow makes: the box of texts comes just before the control,
      // and the caption is its first child. A change there makes this return null.
      GtkWidget* texts = gtk_widget_get_prev_sibling(w);
      if (texts && LabelText(gtk_widget_get_first_child(texts)) == caption) return w;
    }
    return nullptr;
  }
  std::vector<GtkWidget*> Buttons(std::string_view label) {
    return FindWidgets(page, [&](GtkWidget* w) {
      // The text shown, without the mark of a mnemonic.
      GtkWidget* child = GTK_IS_BUTTON(w) ? gtk_button_get_child(GTK_BUTTON(w)) : nullptr;
      // Mapped buttons only, so those of sections not on show, or hidden within the section, are
      // not counted.
      return child && GTK_IS_LABEL(child) && label == gtk_label_get_text(GTK_LABEL(child)) && gtk_widget_get_mapped(w);
    });
  }

  // Members are destroyed from the last to the first, so the session manager goes before the
  // fixture whose settings it points to, and the main loop goes last.
  ui::MainLoop loop;
  testing::ShellFixture fx;
  std::unique_ptr<CredentialStorage> storage;
  std::unique_ptr<SessionManager> sessions;
  GtkWidget* window = nullptr;
  GtkWidget* page = nullptr;
};

TEST_F(SettingsPageTest, NoLabelIsCutInASmallOrLargeWindowOrWithLargerText) {
  // A stored password, so the credentials section shows its rows too.
  auto ann = sessions->OpenLaunchUrl("korvi://o?host=gateway.example.org&protocol=wss&target=pc&username=ann&password=a");
  KeychainCredentials(*storage).SavePassword(*ann);
  const struct {
    int width, height;
    double textScale;
  } cases[] = {{700, 500, 1.0}, {1600, 1000, 1.0}, {700, 500, 1.5}, {1600, 1000, 1.5}};
  for (const auto& c : cases) {
    // The property is an int passed through variable arguments; without the cast a double would be
    // passed and misread.
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", int(kNormalDpi * c.textScale), nullptr);
    ASSERT_TRUE(Show(c.width, c.height));
    for (std::size_t s = 0; s < settings_page::kSectionNames.size(); ++s) {
      ShowSection(s);
      if (settings_page::kSectionNames[s] == "stored-credentials") {
        // The rows are read on another thread, and the clear button is mapped only once its group
        // has a row, so its appearance marks the end of the reading.
        ASSERT_TRUE(RunGtkUntil([&] { return Buttons(st::kClearGatewayButton).size() == 1; }, 30s));
        Settle();
      }
      // Content with a minimum width above 700 would make GTK widen the window, and the labels
      // would then fit for the wrong reason.
      EXPECT_EQ(gtk_widget_get_width(window), c.width) << settings_page::kSectionNames[s];
      EXPECT_EQ(CutLabels(window), std::vector<std::string>{})
          << c.width << "x" << c.height << " text x" << c.textScale << ", " << settings_page::kSectionNames[s];
    }
    gtk_window_destroy(GTK_WINDOW(window));
    // Cleared so that TearDown does not destroy the window a second time; after a failed assertion
    // inside the loop it is still set, and TearDown destroys it.
    window = nullptr;
  }
}

TEST_F(SettingsPageTest, GeneralSwitchesSayWhatTheySetAndStoreIt) {
  ASSERT_TRUE(Show(700, 500));
  GtkWidget* logon = SwitchNamed(st::kGeneralSwitchCaptions[st::kFormsAuthAutoLogonSwitch]);
  ASSERT_NE(logon, nullptr);
  EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(logon)));
  // Setting the switch from code emits state-set as a click does, so the value passes through
  // OnSwitchSet to the presenter and the settings.
  gtk_switch_set_active(GTK_SWITCH(logon), FALSE);
  EXPECT_FALSE(fx.settings.FormsAuthAutoLogon());

  GtkWidget* blank = SwitchNamed(st::kGeneralSwitchCaptions[st::kBlankHostScreenSwitch]);
  GtkWidget* suppress = SwitchNamed(st::kGeneralSwitchCaptions[st::kSuppressHostInputSwitch]);
  ASSERT_TRUE(blank && suppress);
  // One switch governs another: turning on blank also turns on suppress and locks it, which
  // reaches the second widget through Changed and Show.
  gtk_switch_set_active(GTK_SWITCH(blank), TRUE);
  EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(suppress)));
  EXPECT_FALSE(gtk_widget_get_sensitive(suppress));
  EXPECT_TRUE(fx.settings.SuppressHostInput());

  GtkWidget* size = FindWidgets(page, [](GtkWidget* w) { return GTK_IS_SPIN_BUTTON(w); }).front();
  // The spin button clamps to its range, so the number used here has to lie between the
  // presenter's minimum and maximum.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(size), 17);
  EXPECT_EQ(fx.settings.MaximumListSize(), 17);
  EXPECT_FALSE(FindWidgets(page, [](GtkWidget* w) { return LabelText(w) == st::kListSizeCaption; }).empty());
}

TEST_F(SettingsPageTest, DebugLoggingListsTheModulesByName) {
  ASSERT_TRUE(Show(700, 500));
  ShowSection(1);
  for (const LogModule module : debug_logging::kListedModules) {
    // A listed module without a name makes at() throw, which fails the test.
    const std::string& name = LogModuleNames().at(module.bits);
    EXPECT_NE(SwitchNamed(name), nullptr) << name;
  }
  EXPECT_TRUE(FindWidgets(page, [](GtkWidget* w) { return LabelText(w).find("Module 0x") != std::string::npos; }).empty());
}

TEST_F(SettingsPageTest, StoredPasswordsAreListedAndEditShowsDeleteUntilDone) {
  auto ann = sessions->OpenLaunchUrl("korvi://o?host=gw1&protocol=wss&target=pc&username=ann&password=a");
  KeychainCredentials(*storage).SavePassword(*ann);
  ASSERT_TRUE(Show(700, 500));
  ShowSection(2);
  // The list is read off the main loop, then shown.
  ASSERT_TRUE(RunGtkUntil([&] {
    // The address gives no port, and the row shows the 443 filled in for wss.
    return !FindWidgets(page, [](GtkWidget* w) { return LabelText(w) == "ann at gw1:443 (wss)"; }).empty();
  }, 30s));
  ASSERT_EQ(Buttons(st::kEditButton).size(), 1u);

  // The same button changes its label between Edit and Done, so a lookup by label also tells which
  // mode the section is in.
  g_signal_emit_by_name(Buttons(st::kEditButton).front(), "clicked");
  Settle();
  ASSERT_EQ(Buttons(st::kDoneButton).size(), 1u);
  // Delete buttons carry an icon and no label, so they are found by their style class.
  auto deletes = FindWidgets(page, [](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && gtk_widget_get_mapped(w) && gtk_widget_has_css_class(w, "destructive-action");
  });
  ASSERT_EQ(deletes.size(), 1u);
  g_signal_emit_by_name(deletes.front(), "clicked");
  Settle();
  EXPECT_EQ(KeychainCredentials(*storage).CountGatewayCredentials(), 0);
  // Deleting the row also clears the password in the session that is already open, not just the
  // stored copy.
  EXPECT_EQ(ann->Password(), "");
  EXPECT_FALSE(FindWidgets(page, [](GtkWidget* w) { return LabelText(w) == st::kNoCredentials && gtk_widget_get_mapped(w); })
                   .empty());
  EXPECT_EQ(Buttons(st::kEditButton).size(), 1u);  // nothing left to edit: back to Edit
}

TEST_F(SettingsPageTest, HelpShowsTheProgramsHelpAndAboutItsVersion) {
  ASSERT_TRUE(Show(700, 500));
  // Compares the whole text and requires a mapped label, so the section has to be chosen first.
  const auto shown = [&](const std::string& text) {
    return !FindWidgets(page, [&](GtkWidget* w) { return gtk_widget_get_mapped(w) && LabelText(w) == text; }).empty();
  };
  ShowSection(3);
  EXPECT_TRUE(shown(ProgramHelpText()));
  ShowSection(4);
  EXPECT_TRUE(shown(ProgramVersionText()));
}

}  // namespace
}  // namespace korvi::gtk
