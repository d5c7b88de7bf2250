// The dialogs on a private X display: what a person sees of them (every text
// whole, the dialog inside a small and a large window, with normal and
// enlarged text), which button Enter takes, and what an answer does to the
// alert it stands for.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommonControls/alert/KorviAlertView.h"
#include "CommonControls/busy/BusyViewController.h"
#include "app/desktop/dialogs/AlertViewDialogs.h"
#include "app/desktop/dialogs/DialogChoices.h"
#include "app/desktop/dialogs/QuestionDialog.h"
#include "app/desktop/dialogs/StatusPanels.h"
#include "testsupport/desktop/GtkWidgetChecks.h"
#include "testsupport/desktop/TestDisplay.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/ViewController.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi::gtk {
namespace {

using namespace std::chrono_literals;

// What a button shows: its label's text, without the mark of its mnemonic.
std::string ShownText(GtkWidget* button) {
  GtkWidget* child = gtk_button_get_child(GTK_BUTTON(button));
  return child && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
}

GtkWidget* ButtonLabelled(GtkWidget* root, const std::string& label) {
  GtkWidget* found = nullptr;
  WalkWidgets(root, [&](GtkWidget* w) {
    if (!found && GTK_IS_BUTTON(w) && ShownText(w) == label) found = w;
  });
  return found;
}

GtkWidget* First(GtkWidget* root, GType type) {
  GtkWidget* found = nullptr;
  WalkWidgets(root, [&](GtkWidget* w) {
    if (!found && G_TYPE_CHECK_INSTANCE_TYPE(w, type)) found = w;
  });
  return found;
}

class QuestionDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
    OpenWidgetTestDisplay();
  }
  void TearDown() override {
    if (window) gtk_window_destroy(GTK_WINDOW(window));
    RunGtkUntil([] { return false; }, 50ms);
    if (GtkSettings* s = gtk_settings_get_default()) g_object_set(s, "gtk-xft-dpi", kNormalDpi, nullptr);
  }
  // The window the dialogs are modal to, shown at this size.
  void ShowParent(int width, int height) {
    window = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(RunGtkUntil([&] { return gtk_widget_get_mapped(window); }, 5s));
  }
  // Waits until the dialog is shown and laid out, and a little more for
  // GTK to settle its sizes.
  static bool Settled(GtkWidget* dialog) {
    if (!RunGtkUntil([&] { return dialog && gtk_widget_get_mapped(dialog) && gtk_widget_get_width(dialog) > 0; }, 5s))
      return false;
    RunGtkUntil([] { return false; }, 100ms);
    return true;
  }

  ui::MainLoop loop;
  GtkWidget* window = nullptr;
};

// The app's questions, as the screens put them.
struct Shown {
  const char* what;
  QuestionContent content;
};

std::vector<Shown> Questions() {
  QuestionContent signIn;
  signIn.title = "Sign in";
  signIn.message = "The web console at https://gateway.example.com:8443/console/ asks you to sign in.";
  signIn.credentials = true;
  signIn.userLabel = "User name";
  signIn.passwordLabel = "Password";
  signIn.user = "KORVI\\administrator";
  signIn.optionCaption = "Keep the password for this console";
  signIn.buttons = {{"Cancel"}, {"Sign in"}};
  signIn.cancelButton = 0;
  signIn.defaultButton = 1;
  QuestionContent certificate;
  certificate.title = "Untrusted certificate";
  certificate.message = "The host's certificate is not trusted by this computer. Trust it for this host and "
                        "connect anyway?";
  certificate.buttons = {{"Cancel"}, {"Trust"}};
  certificate.cancelButton = 0;
  QuestionContent error;
  error.title = "Error";
  error.message = std::string("The connection failed: ") + std::string(400, 'x') + " and a very long word.";
  error.buttons = {{"OK"}};
  error.cancelButton = 0;
  QuestionContent threeWay;
  threeWay.title = "Delete log files";
  threeWay.message = "Delete every log file but the one in use?";
  threeWay.buttons = {{"Delete", true}, {"Keep the newest"}, {"Cancel"}};
  threeWay.cancelButton = 2;
  return {{"sign-in", signIn}, {"certificate", certificate}, {"long error", error}, {"three buttons", threeWay}};
}

TEST_F(QuestionDialogTest, EveryTextIsWholeAndTheDialogFitsSmallAndLargeWindowsWithNormalAndLargeText) {
  for (const int dpi : {kNormalDpi, kNormalDpi * 3 / 2}) {
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi, nullptr);
    for (const auto& [width, height] : {std::pair{700, 500}, std::pair{1600, 1000}}) {
      ShowParent(width, height);
      for (const Shown& shown : Questions()) {
        SCOPED_TRACE(std::string(shown.what) + " at " + std::to_string(width) + "x" + std::to_string(height) +
                     (dpi == kNormalDpi ? "" : ", text 1.5x"));
        QuestionDialog dialog(GTK_WINDOW(window), shown.content, {});
        ASSERT_TRUE(Settled(dialog.Widget()));
        EXPECT_EQ(CutLabels(dialog.Widget()), std::vector<std::string>{});
        EXPECT_LE(gtk_widget_get_width(dialog.Widget()), width);
        EXPECT_LE(gtk_widget_get_height(dialog.Widget()), height);
        // Every button is there (its label is one of the labels checked above).
        for (const QuestionButton& button : shown.content.buttons)
          EXPECT_NE(ButtonLabelled(dialog.Widget(), button.label), nullptr) << button.label;
      }
      gtk_window_destroy(GTK_WINDOW(window));
      window = nullptr;
    }
  }
}

TEST_F(QuestionDialogTest, TheDefaultButtonIsMarkedAndClosingTheWindowCancels) {
  ShowParent(700, 500);
  for (const Shown& shown : Questions()) {
    SCOPED_TRACE(shown.what);
    std::optional<std::size_t> chosen;
    QuestionDialog dialog(GTK_WINDOW(window), shown.content, [&](QuestionAnswer& a) { chosen = a.button; });
    ASSERT_TRUE(Settled(dialog.Widget()));
    // The default is the window's default widget, marked as such (a
    // destructive default keeps its own mark).
    const QuestionButton& expected = shown.content.buttons[shown.content.defaultButton];
    GtkWidget* button = gtk_window_get_default_widget(GTK_WINDOW(dialog.Widget()));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(ShownText(button), expected.label);
    EXPECT_TRUE(gtk_widget_has_css_class(
        button, expected.destructive ? dialog_choice::kDestructiveStyle : dialog_choice::kDefaultStyle));
    // The window's close is the cancel button.
    gtk_window_close(GTK_WINDOW(dialog.Widget()));
    EXPECT_EQ(chosen, shown.content.cancelButton);
    EXPECT_EQ(dialog.Widget(), nullptr);
  }
}

// The alert view's screens: a sign-in prompt over a controller's view.
class AlertViewDialogsTest : public QuestionDialogTest {
 protected:
  void SetUp() override {
    QuestionDialogTest::SetUp();
    if (IsSkipped()) return;
    ShowParent(700, 500);
    dialogs = std::make_unique<AlertViewDialogs>(GTK_WINDOW(window), [] {});
  }
  void TearDown() override {
    dialogs.reset();
    QuestionDialogTest::TearDown();
  }
  std::shared_ptr<KorviAlertView> SignInPrompt(const std::string& user) {
    auto alert = std::make_shared<KorviAlertView>(std::string("Sign in"), std::string("gw.example"),
                                                  std::string("Cancel"), std::vector<std::string>{"Sign in"},
                                                  kAlertStyleCredentials, &owner);
    alert->SetUserName(user);
    alert->SetOptionCaptionText("Keep the password");
    return alert;
  }
  // The entry of the open dialog that is a password entry or not.
  GtkWidget* Field(bool password) {
    GtkWidget* dialog = dialogs->DialogWidget();
    return password ? First(dialog, GTK_TYPE_PASSWORD_ENTRY) : First(dialog, GTK_TYPE_ENTRY);
  }

  ui::ViewController owner;
  std::unique_ptr<AlertViewDialogs> dialogs;
};

TEST_F(AlertViewDialogsTest, ASignInPromptIsAnsweredWithWhatTheUserTypedAndChose) {
  auto alert = SignInPrompt("ann");
  std::optional<int32_t> dismissed;
  auto subscription = alert->Dismissed.Subscribe([&](const int32_t& button) { dismissed = button; });
  alert->Show();
  dialogs->Sync();
  ASSERT_TRUE(Settled(dialogs->DialogWidget()));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialogs->DialogWidget())), "Sign in");
  // The user name came with the prompt: the password field has the keyboard.
  ASSERT_NE(Field(true), nullptr);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(Field(false))), "ann");
  EXPECT_TRUE(RunGtkUntil([&] { return gtk_widget_has_focus(gtk_widget_get_first_child(Field(true))) ||
                                       gtk_widget_is_focus(Field(true)); },
                          5s));
  gtk_editable_set_text(GTK_EDITABLE(Field(false)), "bob");
  gtk_editable_set_text(GTK_EDITABLE(Field(true)), "s3cret");
  GtkWidget* keep = First(dialogs->DialogWidget(), GTK_TYPE_CHECK_BUTTON);
  ASSERT_NE(keep, nullptr);
  // Its caption as shown, without the mark of its mnemonic.
  EXPECT_EQ(LabelText(gtk_widget_get_last_child(keep)), "Keep the password");
  gtk_check_button_set_active(GTK_CHECK_BUTTON(keep), TRUE);
  g_signal_emit_by_name(ButtonLabelled(dialogs->DialogWidget(), "Sign in"), "clicked");
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(alert->UserName(), "bob");
  EXPECT_EQ(alert->Password(), "s3cret");
  EXPECT_TRUE(alert->OptionOn());
  EXPECT_EQ(dialogs->DialogWidget(), nullptr);
  dialogs->Sync();
  EXPECT_EQ(dialogs->DialogWidget(), nullptr);
}

TEST_F(AlertViewDialogsTest, AnAlertTakenAwayClosesItsDialogAndTheNewestAlertIsShown) {
  auto first = SignInPrompt("");
  first->Show();
  dialogs->Sync();
  ASSERT_TRUE(Settled(dialogs->DialogWidget()));
  // Without a user name the user-name field has the keyboard.
  EXPECT_TRUE(RunGtkUntil([&] { return gtk_widget_has_focus(gtk_widget_get_first_child(Field(false))) ||
                                       gtk_widget_is_focus(Field(false)); },
                          5s));
  // A newer alert over it is the one shown; its end shows the first again.
  auto error = std::make_shared<KorviAlertView>(std::string("Error"), std::string("The connection failed."),
                                                std::string("OK"), std::nullopt, kAlertStylePlain, &owner);
  error->Show();
  dialogs->Sync();
  ASSERT_TRUE(Settled(dialogs->DialogWidget()));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialogs->DialogWidget())), "Error");
  error->DismissWithButtonIndex(0);
  dialogs->Sync();
  ASSERT_TRUE(Settled(dialogs->DialogWidget()));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialogs->DialogWidget())), "Sign in");
  // The app takes the prompt away itself: its dialog goes.
  first->DismissWithButtonIndex(0);
  dialogs->Sync();
  EXPECT_EQ(dialogs->DialogWidget(), nullptr);
}

// The busy overlay's panel: its lines stacked in the view's order, whole at
// enlarged text, an empty line taking no room, and the panel's own views
// left to its widget.
TEST_F(QuestionDialogTest, TheBusyPanelStacksItsLinesWhole) {
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", kNormalDpi * 3 / 2, nullptr);
  BusyViewController busy;
  busy.SetSubheader("gateway.example.com");
  busy.SetProgressText("Connecting...");
  busy.SetExtraInfo("Connecting to the server");
  busy.ShowBusy();
  StatusPanels panels;
  ui::View& view = busy.GetView();
  EXPECT_EQ(panels.WidgetFor(*busy.ProgressTextDisplay()), nullptr);
  EXPECT_TRUE(StatusPanels::IsPartOfPanel(*busy.ProgressTextDisplay()));
  EXPECT_FALSE(StatusPanels::IsPartOfPanel(view));
  GtkWidget* panel = panels.WidgetFor(view);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panels.WidgetFor(view), panel);
  ShowParent(700, 500);
  gtk_window_set_child(GTK_WINDOW(window), panel);
  ASSERT_TRUE(Settled(window));
  std::vector<std::string> lines;
  std::vector<int> tops;
  WalkWidgets(panel, [&](GtkWidget* w) {
    if (!GTK_IS_LABEL(w) || !gtk_widget_get_visible(w)) return;
    lines.push_back(gtk_label_get_text(GTK_LABEL(w)));
    graphene_rect_t bounds;
    if (gtk_widget_compute_bounds(w, panel, &bounds)) tops.push_back(int(bounds.origin.y));
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"gateway.example.com", "Connecting...", "Connecting to the server"}));
  EXPECT_EQ(CutLabels(panel), std::vector<std::string>{});
  // Each line lies below the one before it, whatever the text's size.
  for (std::size_t i = 1; i < tops.size(); ++i) EXPECT_GT(tops[i], tops[i - 1]);
  // A line emptied takes no room; a changed one shows its new text.
  busy.SetExtraInfo("");
  busy.SetProgressText("Signing in...");
  panels.Sync();
  lines.clear();
  WalkWidgets(panel, [&](GtkWidget* w) {
    if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w)) lines.push_back(gtk_label_get_text(GTK_LABEL(w)));
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"gateway.example.com", "Signing in..."}));
  gtk_window_set_child(GTK_WINDOW(window), nullptr);
}

}  // namespace
}  // namespace korvi::gtk
