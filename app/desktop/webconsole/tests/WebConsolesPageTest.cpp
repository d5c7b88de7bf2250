// The web consoles page in a window of its own on a private X display: every
// label whole at a small and a large window and with the text scaled up (the
// list, an open console's page and the entry form), and what its buttons do.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop/toolkit/GtkMainLoopBridge.h"
#include "testsupport/desktop/GtkWidgetChecks.h"
#include "testsupport/desktop/TestDisplay.h"
#include "app/desktop/webconsole/WebConsolePageTexts.h"
#include "app/desktop/webconsole/WebConsolesPage.h"
#include "testsupport/ShellTestFixture.h"
#include "app/shell/webconsole/WebConsoleList.h"
#include "app/shell/webconsole/WebConsoleTexts.h"
#include "platform/appdata/AppDataFolder.h"
#include "platform/ui/MainLoop.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi::gtk {
namespace {

using namespace std::chrono_literals;
namespace page = webconsole_page;
namespace text = webconsole_text;

// The icon buttons of the page, found by the name they show as a tooltip
// (the same text as their accessible name).
GtkWidget* ButtonNamed(GtkWidget* root, const std::string& name) {
  auto found = FindWidgets(root, [&](GtkWidget* w) {
    if (!GTK_IS_BUTTON(w) || !gtk_widget_get_mapped(w)) return false;
    const char* tip = gtk_widget_get_tooltip_text(w);
    return tip != nullptr && name == tip;
  });
  return found.empty() ? nullptr : found.front();
}

// The window that is not the test's own, if one is shown (the entry form).
GtkWidget* OtherWindow(GtkWidget* own) {
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* w = GTK_WIDGET(g_list_model_get_item(toplevels, i));
    g_object_unref(w);
    if (w != own && gtk_widget_get_mapped(w)) return w;
  }
  return nullptr;
}

class WebConsolesPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
    OpenWidgetTestDisplay();
    OverrideAppDataFolder(fx.folder.Path());
  }
  void TearDown() override {
    page.reset();
    if (window) gtk_window_destroy(GTK_WINDOW(window));
    RunGtkUntil([] { return false; }, 50ms);
    if (GtkSettings* s = gtk_settings_get_default()) g_object_set(s, "gtk-xft-dpi", kNormalDpi, nullptr);
    OverrideAppDataFolder(std::nullopt);
  }

  // The page in a window of this size; true once GTK has laid it out.
  bool Show(int width, int height, WebConsolesElsewhere elsewhere = {}) {
    page = std::make_unique<WebConsolesPage>(nullptr, [] { return false; }, std::move(elsewhere));
    window = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_child(GTK_WINDOW(window), page->Widget());
    gtk_window_present(GTK_WINDOW(window));
    return RunGtkUntil([&] { return gtk_widget_get_width(page->Widget()) > 0 && gtk_widget_get_mapped(page->Widget()); },
                       5s);
  }
  void Close() {
    page.reset();
    gtk_window_destroy(GTK_WINDOW(window));
    window = nullptr;
    Settle();
  }
  // Lets GTK lay out what changed.
  void Settle() {
    int turns = 0;
    RunGtkUntil([&] { return ++turns > 10; }, 2s);
  }
  void Click(GtkWidget* button) {
    ASSERT_NE(button, nullptr);
    g_signal_emit_by_name(button, "clicked");
    Settle();
  }
  std::string Shown() const {
    const char* name = gtk_stack_get_visible_child_name(GTK_STACK(page->Widget()));
    return name != nullptr ? name : "";
  }

  testing::ShellFixture fx;
  ui::MainLoop loop;
  GtkMainLoopBridge bridge{loop};
  std::unique_ptr<WebConsolesPage> page;
  GtkWidget* window = nullptr;
};

TEST_F(WebConsolesPageTest, NoLabelIsCutInASmallOrLargeWindowOrWithLargerText) {
  // With no console yet, the line that says how to add one.
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", int(kNormalDpi * 1.5), nullptr);
  ASSERT_TRUE(Show(700, 500));
  Settle();
  EXPECT_FALSE(FindWidgets(window, [](GtkWidget* w) { return LabelText(w) == page::kEmptyText && gtk_widget_get_mapped(w); })
                   .empty());
  EXPECT_EQ(CutLabels(window), std::vector<std::string>{}) << "the empty list";
  Close();

  testing::LoopbackHttpServer server(testing::LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "korviconsole=yes"));
  WebConsoleList().AddOrUpdate("Lab console", server.Url("/"), "10");
  WebConsoleList().AddOrUpdate("The gateway of the second building, west wing",
                               "https://gateway-of-the-second-building.west-wing.example.org:8443", "10");
  const struct {
    int width, height;
    double textScale;
  } cases[] = {{700, 500, 1.0}, {1600, 1000, 1.0}, {700, 500, 1.5}, {1600, 1000, 1.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " text x" + std::to_string(c.textScale));
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", int(kNormalDpi * c.textScale), nullptr);
    ASSERT_TRUE(Show(c.width, c.height));
    Settle();
    EXPECT_EQ(gtk_widget_get_width(window), c.width);
    EXPECT_EQ(CutLabels(window), std::vector<std::string>{}) << "the list";

    // The entry form, sized by GTK.
    Click(ButtonNamed(window, page::kAddName));
    GtkWidget* form = OtherWindow(window);
    ASSERT_NE(form, nullptr) << "no entry form";
    EXPECT_EQ(CutLabels(form), std::vector<std::string>{}) << "the entry form";
    gtk_window_close(GTK_WINDOW(form));
    Settle();
    EXPECT_EQ(OtherWindow(window), nullptr) << "the form did not close";

    // An open console's page.
    GtkWidget* list = FindWidgets(window, [](GtkWidget* w) { return GTK_IS_LIST_VIEW(w); }).front();
    g_signal_emit_by_name(list, "activate", 0u);
    Settle();
    EXPECT_EQ(Shown(), page::kConsolePage);
    EXPECT_EQ(CutLabels(window), std::vector<std::string>{}) << "the console's page";
    Close();
  }
}

TEST_F(WebConsolesPageTest, RowsNameTheirConsolesAndBackAndDeleteWork) {
  testing::LoopbackHttpServer server(testing::LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "korviconsole=yes"));
  WebConsoleList().AddOrUpdate("Lab console", server.Url("/"), "10");
  WebConsoleList().AddOrUpdate("Never checked", "https://gw.example", "");
  ASSERT_TRUE(Show(700, 500));
  Settle();
  for (const char* name : {"Lab console", "Never checked"}) {
    EXPECT_FALSE(FindWidgets(window, [&](GtkWidget* w) { return LabelText(w) == name && gtk_widget_get_mapped(w); }).empty())
        << name;
  }
  EXPECT_FALSE(FindWidgets(window, [&](GtkWidget* w) { return LabelText(w) == server.Url("/"); }).empty());
  EXPECT_EQ(LabelText(FindWidgets(window, [](GtkWidget* w) { return LabelText(w) == text::kListTitle; }).front()),
            text::kListTitle);

  // A probed console opens; Back returns to the list. Reload and Stop are there.
  GtkWidget* list = FindWidgets(window, [](GtkWidget* w) { return GTK_IS_LIST_VIEW(w); }).front();
  g_signal_emit_by_name(list, "activate", 0u);
  Settle();
  ASSERT_EQ(Shown(), page::kConsolePage);
  EXPECT_NE(ButtonNamed(window, page::kReloadName), nullptr);
  EXPECT_NE(ButtonNamed(window, page::kStopName), nullptr);
  Click(ButtonNamed(window, page::kBackName));
  EXPECT_EQ(Shown(), page::kListPage);

  // One never checked opens the form; its row's delete button removes it.
  g_signal_emit_by_name(list, "activate", 1u);
  Settle();
  GtkWidget* form = OtherWindow(window);
  ASSERT_NE(form, nullptr);
  gtk_window_close(GTK_WINDOW(form));
  Settle();
  Click(ButtonNamed(window, "Delete Never checked"));
  EXPECT_EQ(WebConsoleList().Count(), 1);
  EXPECT_TRUE(FindWidgets(window, [](GtkWidget* w) { return LabelText(w) == "Never checked" && gtk_widget_get_mapped(w); })
                  .empty());
}

TEST_F(WebConsolesPageTest, WhatAConsolesLinkOpensTakesThePagesPlaceWhileItIsThere) {
  testing::LoopbackHttpServer server(testing::LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "korviconsole=yes"));
  WebConsoleList().AddOrUpdate("Lab console", server.Url("/"), "10");
  bool sessionShown = false;
  int placed = 0;
  GtkWidget* screen = gtk_label_new("session");
  ASSERT_TRUE(Show(700, 500, {screen, [&] { return sessionShown; }, [&] { ++placed; }}));
  GtkWidget* list = FindWidgets(window, [](GtkWidget* w) { return GTK_IS_LIST_VIEW(w); }).front();
  g_signal_emit_by_name(list, "activate", 0u);
  Settle();
  ASSERT_EQ(Shown(), page::kConsolePage);

  // A session's screen comes (the page looks after a turn of the UI loop),
  // and goes again: the console's page is back.
  sessionShown = true;
  loop.Post([] {});
  Settle();
  EXPECT_EQ(gtk_stack_get_visible_child(GTK_STACK(page->Widget())), screen);
  EXPECT_EQ(placed, 1);
  EXPECT_EQ(ButtonNamed(window, page::kBackName), nullptr);
  sessionShown = false;
  loop.Post([] {});
  Settle();
  EXPECT_EQ(Shown(), page::kConsolePage);
  EXPECT_EQ(placed, 2);
  EXPECT_NE(ButtonNamed(window, page::kBackName), nullptr);
}

}  // namespace
}  // namespace korvi::gtk
