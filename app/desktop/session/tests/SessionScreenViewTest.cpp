// A session's page on a private X display: what a person sees of it in a
// small and a large window, with normal and enlarged text: every toolbar and
// playback text whole and inside the window, the toggles showing the
// screen's state, and the playback bar's icon buttons named.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "app/desktop/session/SessionPageChoices.h"
#include "app/desktop/session/SessionScreenView.h"
#include "app/desktop/toolkit/GtkMainLoopBridge.h"
#include "testsupport/desktop/GtkWidgetChecks.h"
#include "testsupport/desktop/TestDisplay.h"
#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "testsupport/ScreenTestKit.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "WebViewControl/view/KorviWebViewController.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi::gtk {
namespace {

using namespace std::chrono_literals;
namespace text = remote_screen_text;

// The shown button that shows that text (a mnemonic's mark left out), or null.
GtkWidget* ButtonLabelled(GtkWidget* root, const std::string& label) {
  GtkWidget* found = nullptr;
  WalkWidgets(root, [&](GtkWidget* w) {
    if (found || !GTK_IS_BUTTON(w) || !gtk_widget_get_mapped(w)) return;
    GtkWidget* child = gtk_button_get_child(GTK_BUTTON(w));
    if (child && GTK_IS_LABEL(child) && label == gtk_label_get_text(GTK_LABEL(child))) found = w;
  });
  return found;
}

// Whether the widget lies wholly inside the window.
bool Inside(GtkWidget* widget, GtkWidget* window) {
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget, window, &bounds)) return false;
  return bounds.origin.x >= 0 && bounds.origin.y >= 0 &&
         bounds.origin.x + bounds.size.width <= gtk_widget_get_width(window) + 0.5 &&
         bounds.origin.y + bounds.size.height <= gtk_widget_get_height(window) + 0.5;
}

// The shown button that shows this icon, or null.
GtkWidget* ButtonWithIcon(GtkWidget* root, const char* icon) {
  GtkWidget* found = nullptr;
  WalkWidgets(root, [&](GtkWidget* w) {
    const char* shown = GTK_IS_BUTTON(w) && gtk_widget_get_mapped(w) ? gtk_button_get_icon_name(GTK_BUTTON(w)) : nullptr;
    if (!found && shown && std::string(icon) == shown) found = w;
  });
  return found;
}

class SessionScreenViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
    OpenWidgetTestDisplay();
  }
  void TearDown() override {
    Close();
    bridge.reset();
    rig.reset();
    if (GtkSettings* s = gtk_settings_get_default()) g_object_set(s, "gtk-xft-dpi", kNormalDpi, nullptr);
  }

  // A screen of this kind pushed on its stack, as a list row opens it.
  void Open(HostSessionKind kind) {
    rig.emplace(std::make_shared<HostSession>("tls", "host.example", 443, kind, "target-1", "tester", "secret",
                                              "Test host", ""));
    rig->Open();
    bridge.emplace(rig->loop);
  }

  // The screen's page in a window of this size, laid out.
  void Show(int width, int height) {
    Close();
    SessionScreenParts parts;
    parts.bridge = &*bridge;
    parts.uiWindow = rig->window;
    view = std::make_unique<SessionScreenView>(parts, rig->screen);
    window = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_child(GTK_WINDOW(window), view->Widget());
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(RunGtkUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_width(window) > 0; }, 5s));
    Settle();
  }

  // The UI loop's work, the page in step with it (as its host keeps it
  // after every run) and the page's layout done.
  void Settle() {
    bridge->RunNow();
    if (view) view->Sync();
    RunGtkUntil([] { return false; }, 150ms);
  }

  // A click on the button, as its own gesture ends one.
  static void Click(GtkWidget* button) { g_signal_emit_by_name(button, "clicked"); }

  void Close() {
    view.reset();
    if (window) gtk_window_destroy(GTK_WINDOW(window));
    window = nullptr;
    RunGtkUntil([] { return false; }, 20ms);
  }

  std::optional<testing::ScreenRig> rig;
  std::optional<GtkMainLoopBridge> bridge;
  std::unique_ptr<SessionScreenView> view;
  GtkWidget* window = nullptr;
};

// The toolbar's buttons in the bar's order, as the screen titles them.
const std::string_view kToolbarTitles[] = {text::kBackTitle,          text::kDisconnectTitle,    text::kKeyboardTitle,
                                           text::kInputControlTitle,  text::kPointerModeTitle,   text::kHelpTitle,
                                           text::kVisualEffectsTitle, text::kSuppressInputTitle, text::kBlankScreenTitle,
                                           text::kMinimizeTitle};

TEST_F(SessionScreenViewTest, ToolbarAndPlaybackBarAreWholeInSmallAndLargeWindowsWithNormalAndLargeText) {
  // A recording: its page has the playback bar as well as the toolbar.
  Open(HostSessionKind::Recording);
  for (const int dpi : {kNormalDpi, kNormalDpi * 3 / 2}) {
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi, nullptr);
    for (const auto& [width, height] : {std::pair{700, 500}, std::pair{1600, 1000}}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + (dpi == kNormalDpi ? "" : ", text 1.5x"));
      Show(width, height);
      EXPECT_EQ(CutLabels(window), std::vector<std::string>{});
      for (const std::string_view title : kToolbarTitles) {
        GtkWidget* button = ButtonLabelled(window, std::string(title));
        ASSERT_NE(button, nullptr) << title;
        EXPECT_TRUE(Inside(button, window)) << title << " is cut off";
      }
      // Play and pause are icons named for assistive technology (and in their tooltips).
      for (const auto& [icon, name] : {std::pair{session_choice::kPlayIcon, "Play"}, std::pair{session_choice::kPauseIcon, "Pause"}}) {
        GtkWidget* button = ButtonWithIcon(window, icon);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(Inside(button, window)) << name << " is cut off";
        EXPECT_STREQ(gtk_widget_get_tooltip_text(button), name);
      }
      for (const char* speed : {"1x", "2x", "4x"}) {
        GtkWidget* button = ButtonLabelled(window, speed);
        ASSERT_NE(button, nullptr) << speed;
        EXPECT_TRUE(Inside(button, window)) << speed << " is cut off";
      }
      const auto texts = ShownTexts(window);
      EXPECT_NE(std::find(texts.begin(), texts.end(), "0:00:00 / 0:00:00"), texts.end());
    }
  }
}

TEST_F(SessionScreenViewTest, TogglesShowTheScreensStateAndTheToolbarFoldsAwayAndBack) {
  Open(HostSessionKind::Host);
  Show(1000, 700);
  GtkWidget* pointer = ButtonLabelled(window, std::string(text::kPointerModeTitle));
  ASSERT_TRUE(pointer && GTK_IS_TOGGLE_BUTTON(pointer));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(pointer)));
  // The screen's own action (as its tests take it) shows on the button.
  rig->screen->ToggleMousePointerModeAction();
  Settle();
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(pointer)));
  rig->screen->ToggleMousePointerModeAction();
  Settle();
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(pointer)));

  // "Hide" folds the toolbar away; the restore button brings it back.
  Click(ButtonLabelled(window, std::string(text::kMinimizeTitle)));
  Settle();
  EXPECT_EQ(ButtonLabelled(window, std::string(text::kMinimizeTitle)), nullptr);
  GtkWidget* restore = ButtonLabelled(window, std::string(text::kRestoreTitle));
  ASSERT_NE(restore, nullptr);
  EXPECT_TRUE(Inside(restore, window));
  Click(restore);
  Settle();
  EXPECT_NE(ButtonLabelled(window, std::string(text::kMinimizeTitle)), nullptr);
  EXPECT_EQ(ButtonLabelled(window, std::string(text::kRestoreTitle)), nullptr);
}

// The busy panel stacks its lines over the screen while the session connects.
TEST_F(SessionScreenViewTest, ConnectingShowsTheBusyPanelsLinesWhole) {
  Open(HostSessionKind::Host);
  Show(700, 500);
  const auto texts = ShownTexts(window);
  EXPECT_NE(std::find(texts.begin(), texts.end(), std::string(text::kConnecting)), texts.end());
  EXPECT_EQ(CutLabels(window), std::vector<std::string>{});
}

// A gateway's web sign-in page, which the screen presents over its stack,
// shows in a window of its own; closing that window closes the page.
TEST_F(SessionScreenViewTest, AWebSignInPageShowsInAWindowThatClosesIt) {
  Open(HostSessionKind::Host);
  Show(1000, 700);
  auto page = std::make_shared<KorviWebViewController>("https://gateway.example/signin", "1");
  rig->nav->Present(page, false);
  Settle();
  const auto signIn = [] {
    GListModel* toplevels = gtk_window_get_toplevels();
    GtkWidget* found = nullptr;
    for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n && !found; ++i) {
      auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
      const char* title = gtk_window_get_title(window);
      if (title && text::kCredentialTitle == title && gtk_widget_get_visible(GTK_WIDGET(window))) found = GTK_WIDGET(window);
      g_object_unref(window);
    }
    return found;
  };
  GtkWidget* shown = signIn();
  ASSERT_NE(shown, nullptr);
  gtk_window_close(GTK_WINDOW(shown));
  Settle();
  EXPECT_EQ(rig->nav->Presented(), nullptr);
  EXPECT_EQ(signIn(), nullptr);
}

}  // namespace
}  // namespace korvi::gtk
