// The app's window as the program builds it (header bar, one page per tab),
// over the app's real screens and a session manager of the test's own, on a
// private X display: the session lists name each computer, and no text of
// the header bar or the lists is cut, in a small and a large window and with
// the text scaled up.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop/shell/DesktopApplication.h"
#include "app/desktop/shell/TabPages.h"
#include "testsupport/desktop/GtkWidgetChecks.h"
#include "app/desktop/toolkit/GtkDesktopWindow.h"
#include "testsupport/desktop/TestDisplay.h"
#include "app/program/AppRoot.h"
#include "app/program/AppRootTexts.h"
#include "app/shell/sessions/SessionManager.h"
#include "testsupport/ShellTestFixture.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/Window.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi::gtk {
namespace {

using namespace std::chrono_literals;
namespace text = app_root_text;

class ShellWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
    OpenWidgetTestDisplay();
    // Two computers behind one gateway, and a third with a long name.
    for (const char* link : {"korvi://open?host=gw.example&protocol=wss&target=pc-a&username=ann",
                             "korvi://open?host=gw.example&protocol=wss&target=pc-b&username=bob",
                             "korvi://open?host=a-gateway-with-a-rather-long-name.branch-office.example.org&protocol=wss"
                             "&target=the-build-machine-in-the-basement-lab&username=EXAMPLE%5Csomeone.with.a.long.name"}) {
      auto session = sessions.OpenLaunchUrl(link);
      loop.RunUntilIdle();
      session->Stop();
      loop.RunUntilIdle();
    }
    root = BuildAppRoot(&sessions, &fx.settings);
    uiWindow->SetRootViewController(root.tabs);
    uiWindow->MakeKeyAndVisible();
    loop.RunUntilIdle();
    application = std::make_unique<DesktopApplication>();
    window = std::make_unique<GtkDesktopWindow>(bridge, application->Gtk(), uiWindow, "Korvi");
    AddTabPages({*window, root, &sessions});
  }
  void TearDown() override {
    window.reset();
    RunGtkUntil([] { return false; }, 50ms);
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", kNormalDpi, nullptr);
  }

  // The window at this size, laid out.
  void Show(int width, int height) {
    gtk_window_set_default_size(GTK_WINDOW(window->Widget()), width, height);
    gtk_window_present(GTK_WINDOW(window->Widget()));
    bridge.RunNow();
    // The window's frame takes a few of the width's points.
    RunGtkUntil(
        [&] {
          const int shown = gtk_widget_get_width(window->Widget());
          return shown <= width && shown > width - 40;
        },
        5s);
    Settle();
  }
  void Settle() {
    int turns = 0;
    RunGtkUntil([&] { return ++turns > 10; }, 2s);
  }
  bool Shown(const std::string& text) {
    const auto texts = ShownTexts(window->Widget());
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  ui::MainLoop loop;
  testing::ShellFixture fx;
  SessionManager sessions{&fx.settings, [] {}};
  AppRoot root;
  std::shared_ptr<ui::Window> uiWindow = std::make_shared<ui::Window>();
  GtkMainLoopBridge bridge{loop};
  std::unique_ptr<DesktopApplication> application;
  std::unique_ptr<GtkDesktopWindow> window;
};

TEST_F(ShellWindowTest, TheHostsPageNamesEachComputerBehindOneGateway) {
  Show(1024, 768);
  window->ShowTab(text::kHostsTab);
  Settle();
  EXPECT_TRUE(Shown("pc-a"));
  EXPECT_TRUE(Shown("pc-b"));
  EXPECT_TRUE(Shown("on gw.example as ann - wss:443"));
  EXPECT_TRUE(Shown("on gw.example as bob - wss:443"));
  // The Sessions page says that none runs.
  window->ShowTab(text::kSessionsTab);
  Settle();
  EXPECT_FALSE(Shown("pc-a"));
  for (int tab = 0; tab < text::kTabCount; ++tab) EXPECT_TRUE(Shown(std::string(text::kTabTitles[std::size_t(tab)])));
}

TEST_F(ShellWindowTest, NoTextOfTheHeaderOrTheListsIsCutInASmallOrLargeWindowOrWithLargerText) {
  const struct {
    int width, height;
    double textScale;
  } cases[] = {{700, 500, 1.0}, {1600, 1000, 1.0}, {700, 500, 1.5}, {1600, 1000, 1.5}};
  for (const auto& c : cases) {
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", int(kNormalDpi * c.textScale), nullptr);
    Show(c.width, c.height);
    // Nothing in the window asks for more room than the size it was given
    // (frame and header bar included).
    int least = 0;
    gtk_widget_measure(window->Widget(), GTK_ORIENTATION_HORIZONTAL, -1, &least, nullptr, nullptr, nullptr);
    EXPECT_LE(least, c.width) << " text x" << c.textScale;
    for (const text::AppTab tab : {text::kHostsTab, text::kSessionsTab, text::kRecordingsTab}) {
      window->ShowTab(tab);
      Settle();
      EXPECT_EQ(CutLabels(window->Widget()), std::vector<std::string>{})
          << c.width << "x" << c.height << " text x" << c.textScale << ", " << text::kTabTitles[std::size_t(tab)];
    }
  }
}

}  // namespace
}  // namespace korvi::gtk
