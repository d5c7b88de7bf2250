// The GTK pieces on a real X display of the test's own (Xvfb): what the
// window shows is read back from the X server's screen.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/frontend/screen/RCLayer.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "app/desktop/toolkit/GtkMainLoopBridge.h"
#include "app/desktop/screen/GtkRemoteScreenArea.h"
#include "app/desktop/toolkit/GtkModalPresenter.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"
#include "platform/ui/MainLoop.h"
#include "testsupport/desktop/TestDisplay.h"
#include "testsupport/TempFolder.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi::gtk {
namespace {

using namespace std::chrono_literals;

// Gives each test an undecorated 400 by 300 window on the shared test display. Without Xvfb, SetUp
// skips before the window is made, and since TearDown runs even then, it has to cope with a null
// window.
class GtkDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
    display = SharedTestDisplay();
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  }
  void TearDown() override {
    if (window) gtk_window_destroy(GTK_WINDOW(window));
    // The condition never holds, so the loop runs for the whole 50 ms and GTK can finish closing
    // the window before the next test.
    RunUntil([] { return false; }, 50ms);
  }
  static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return RunGtkUntil(done, timeout);
  }

  // The bridge is built on a reference to the loop, so the loop must be declared first and thereby
  // destroyed last.
  ui::MainLoop loop;
  GtkMainLoopBridge bridge{loop};
  XvfbDisplay* display = nullptr;
  GtkWidget* window = nullptr;
};

TEST_F(GtkDisplayTest, RemoteScreenAreaShowsTheFrameBufferAndItsUpdates) {
  auto shared = std::make_shared<RCLayer>();
  RCLayer& layer = *shared;
  RemoteFrameBuffer buffer;
  buffer.SetLayer(&layer);
  buffer.SetListener(&layer);
  buffer.Resize(96, 64, 4);
  std::vector<uint8_t> pixels(96 * 64 * 4);
  // The product alone repeats every 256 bytes; the shifted term makes each repeat differ, so the
  // picture has no two equal stretches that a search could confuse. Byte 0 is 0, while byte 256 is
  // 7424 + 2, which wraps to 2.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 29 + (i >> 7));
  buffer.DrawRawPixels(pixels, ScreenRect(0, 0, 96, 64), pixel_format::kApp32);
  buffer.Flush();

  GtkRemoteScreenArea::Bindings bindings;
  bindings.layer = shared;
  GtkRemoteScreenArea area(bridge, std::move(bindings));
  gtk_window_set_child(GTK_WINDOW(window), area.Widget());
  gtk_window_present(GTK_WINDOW(window));
  graphics::Image expected = layer.Snapshot();
  std::optional<PixelOffset> at;
  // The position found is kept in `at`, because the second half of the test compares against it.
  ASSERT_TRUE(RunUntil([&] { return (at = FindImage(display->Screenshot(), expected)).has_value(); }, 20s))
      << "the remote screen never appeared in the window";

  // A small host update reaches the window too (from the receiver's thread).
  std::vector<uint8_t> patch(16 * 16 * 4, 0xFF);
  // The rectangle runs from 40 to 56 and from 20 to 36, so it takes exactly the 16 by 16 pixels of
  // the patch.
  std::thread receiver([&] {
    buffer.DrawRawPixels(patch, ScreenRect(40, 20, 56, 36), pixel_format::kApp32);
    buffer.Flush();
  });
  // Joining first makes sure the snapshot below already holds the patch and is not taken while the
  // other thread draws.
  receiver.join();
  expected = layer.Snapshot();
  EXPECT_TRUE(RunUntil(
      [&] {
        // The whole picture must match at the old position: a patch drawn in the wrong place, or a
        // picture that moved in the window, fails.
        const auto now = FindImage(display->Screenshot(), expected);
        return now && now->x == at->x && now->y == at->y;
      },
      20s))
      << "the update never reached the window";
}

// The texts of the visible labels inside widget, in the widgets' order.
std::vector<std::string> LabelsIn(GtkWidget* widget) {
  std::vector<std::string> texts;
  // A hidden widget ends the walk here, so labels below it are left out even if their own visible
  // flag is set.
  if (!gtk_widget_get_visible(widget)) return texts;
  if (GTK_IS_LABEL(widget) && *gtk_label_get_text(GTK_LABEL(widget))) texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
    for (std::string& text : LabelsIn(child)) texts.push_back(std::move(text));
  }
  return texts;
}

// The toplevel window of that title, or null.
GtkWidget* ToplevelTitled(const std::string& title) {
  GListModel* toplevels = gtk_window_get_toplevels();
  GtkWidget* found = nullptr;
  for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n && !found; ++i) {
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
    const char* shown = gtk_window_get_title(window);
    if (shown && title == shown && gtk_widget_get_visible(GTK_WIDGET(window))) found = GTK_WIDGET(window);
    // The list hands out a new reference for each item, which is given back here even for the
    // match. The returned pointer is therefore borrowed and good only until that window is
    // destroyed.
    g_object_unref(window);
  }
  return found;
}

// The button that shows that text (its mnemonic's mark left out) inside
// widget, or null.
GtkWidget* ButtonLabelled(GtkWidget* widget, const std::string& label) {
  if (GTK_IS_BUTTON(widget)) {
    GtkWidget* child = gtk_button_get_child(GTK_BUTTON(widget));
    if (child && GTK_IS_LABEL(child) && label == gtk_label_get_text(GTK_LABEL(child))) return widget;
  }
  // Also reached for a button whose child is no label or shows another text; the search goes depth
  // first and the first match wins.
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = ButtonLabelled(child, label)) return found;
  }
  return nullptr;
}

TEST_F(GtkDisplayTest, AlertsAndShareSheetsBecomeTheDesktopsDialogs) {
  // The file chooser keeps its own settings; they stay in the test's memory.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  auto uiWindow = std::make_shared<ui::Window>(ui::Rect(0, 0, 400, 300));
  auto root = std::make_shared<ui::ViewController>();
  uiWindow->SetRootViewController(root);
  uiWindow->MakeKeyAndVisible();
  gtk_window_present(GTK_WINDOW(window));
  GtkModalPresenter modals(bridge, uiWindow, window);
  // The presenter follows the view controllers only when Sync runs, after a run of the UI loop.
  // That is why each Present or DismissPresented called below is followed by a Wake before the
  // test waits for a window.
  bridge.AddAfterRunHandler([&] { modals.Sync(); });

  // An alert: its title, message and buttons; a button answers through the alert.
  int chosen = -1;
  auto alert = std::make_shared<ui::AlertController>("Delete log files", "Delete every log file?");
  alert->AddAction({"Delete", ui::AlertActionStyle::Default, [&] { chosen = 0; }});
  alert->AddAction({"Cancel", ui::AlertActionStyle::Cancel, [&] { chosen = 1; }});
  root->Present(alert, false);
  bridge.Wake();
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (dialog = ToplevelTitled("Delete log files")) != nullptr; }, 5s));
  // The exact comparison also fixes the order: title, message, then the buttons as they were
  // added.
  EXPECT_EQ(LabelsIn(dialog), (std::vector<std::string>{"Delete log files", "Delete every log file?", "Delete", "Cancel"}));
  g_signal_emit_by_name(ButtonLabelled(dialog, "Cancel"), "clicked");
  // Starting from -1, `chosen` tells an unanswered alert from Delete (0) and Cancel (1). The alert
  // must also have left its presenter, not just have run its action.
  EXPECT_TRUE(RunUntil([&] { return chosen == 1 && root->Presented() == nullptr; }, 5s));
  EXPECT_TRUE(RunUntil([&] { return ToplevelTitled("Delete log files") == nullptr; }, 5s));

  // An alert the app takes away itself closes its dialog.
  auto gone = std::make_shared<ui::AlertController>("Gone", "");
  gone->AddAction({"OK", ui::AlertActionStyle::Default, nullptr});
  root->Present(gone, false);
  bridge.Wake();
  ASSERT_TRUE(RunUntil([&] { return ToplevelTitled("Gone") != nullptr; }, 5s));
  // No button is pressed here, so the dialog can close only because the presenter notices that the
  // alert is gone.
  root->DismissPresented(false);
  bridge.Wake();
  EXPECT_TRUE(RunUntil([&] { return ToplevelTitled("Gone") == nullptr; }, 5s));

  // A share sheet of a file: saved where the user picks, then dismissed.
  testing::TempFolder folder;
  const auto archive = folder.Path() / "korvi-logs.zip";
  { std::ofstream(archive) << "PK archive"; }
  // A name other than the archive's, so the text read back at the end can only come from a file
  // the dialog wrote.
  const auto picked = folder.Path() / "picked.zip";
  root->Present(std::make_shared<ui::ActivityViewController>(std::vector<std::filesystem::path>{archive}), false);
  bridge.Wake();
  ASSERT_TRUE(RunUntil([&] { return (dialog = ToplevelTitled("Save")) != nullptr; }, 5s));
  ASSERT_TRUE(GTK_IS_FILE_CHOOSER(dialog));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  EXPECT_STREQ(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog)), "korvi-logs.zip");
  // The chooser does not take over this reference, so it is released once the folder is set.
  GFile* where = g_file_new_for_path(folder.Path().c_str());
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), where, nullptr);
  g_object_unref(where);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), picked.filename().c_str());
  // Stands for the user's press on the accepting button; folder and name must be set before it,
  // since the answer is read from them.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  G_GNUC_END_IGNORE_DEPRECATIONS
  EXPECT_TRUE(RunUntil([&] { return root->Presented() == nullptr; }, 5s));
  // Read only after the sheet is dismissed, which follows the saving. If the file is missing, the
  // stream yields an empty text and the comparison fails.
  std::ifstream saved(picked);
  std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "PK archive");
}

}  // namespace
}  // namespace korvi::gtk
