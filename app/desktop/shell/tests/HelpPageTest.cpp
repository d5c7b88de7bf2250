// The help page in a window of its own on a private X display: every section
// of the help shows under its heading, and no text is cut, in a small and a
// large window and with the text scaled up.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/desktop/shell/HelpPage.h"
#include "testsupport/desktop/GtkWidgetChecks.h"
#include "testsupport/desktop/TestDisplay.h"
#include "app/program/HelpDocument.h"
#include "app/program/ProgramTexts.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi::gtk {
namespace {

using namespace std::chrono_literals;

class HelpPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
    OpenWidgetTestDisplay();
  }
  void TearDown() override {
    if (window) gtk_window_destroy(GTK_WINDOW(window));
    RunGtkUntil([] { return false; }, 50ms);
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", kNormalDpi, nullptr);
  }
  // The page in a window of this size, laid out.
  bool Show(int width, int height) {
    if (window) gtk_window_destroy(GTK_WINDOW(window));
    page = MakeHelpPage();
    window = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_child(GTK_WINDOW(window), page);
    gtk_window_present(GTK_WINDOW(window));
    if (!RunGtkUntil([&] { return gtk_widget_get_mapped(page) && gtk_widget_get_width(page) > 0; }, 5s)) return false;
    // A few more turns: the wrapped labels take their height.
    int turns = 0;
    RunGtkUntil([&] { return ++turns > 10; }, 2s);
    return true;
  }

  GtkWidget* window = nullptr;
  GtkWidget* page = nullptr;
};

TEST_F(HelpPageTest, ShowsEverySectionWithTheProgramsOwnTables) {
  ASSERT_TRUE(Show(700, 500));
  const std::vector<std::string> texts = ShownTexts(page);
  const auto shown = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
  for (const HelpSection& section : HelpDocument()) EXPECT_TRUE(shown(section.heading)) << section.heading;
  // The keys of the tabs, and every exit code with its meaning.
  EXPECT_TRUE(shown("Alt+1"));
  for (const auto& row : program_text::kExitCodes) {
    EXPECT_TRUE(shown(std::to_string(row.code))) << row.code;
    EXPECT_TRUE(shown(std::string(row.meaning))) << row.meaning;
  }
}

TEST_F(HelpPageTest, NoTextIsCutInASmallOrLargeWindowOrWithLargerText) {
  const struct {
    int width, height;
    double textScale;
  } cases[] = {{700, 500, 1.0}, {1600, 1000, 1.0}, {700, 500, 1.5}, {1600, 1000, 1.5}};
  for (const auto& c : cases) {
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", int(kNormalDpi * c.textScale), nullptr);
    ASSERT_TRUE(Show(c.width, c.height));
    EXPECT_EQ(gtk_widget_get_width(window), c.width);
    EXPECT_EQ(CutLabels(window), std::vector<std::string>{}) << c.width << "x" << c.height << " text x" << c.textScale;
  }
}

}  // namespace
}  // namespace korvi::gtk
