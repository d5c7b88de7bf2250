// The GTK pieces on a real X display of the test's own (Xvfb): what the
// window shows is read back from the X server's screen.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/frontend/screen/RCLayer.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "platform/gtk/GtkMainLoopBridge.h"
#include "platform/gtk/GtkRemoteScreenArea.h"
#include "platform/gtk/GtkViewMirror.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Button.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/gtk/tests/TestDisplay.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi::gtk {
namespace {

using namespace std::chrono_literals;

// Gives each test its own undecorated window on the shared display. The window's contents are
// compared with what the X server shows, or driven by emitting GTK signals.
class GtkDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, so display and window stay null. TearDown still runs
    // after a skip, which is why it tests window first.
    if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
    display = SharedTestDisplay();
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  }
  void TearDown() override {
    if (window) gtk_window_destroy(GTK_WINDOW(window));
    // The predicate is always false, so this simply runs GTK for the full 50 ms and lets the work
    // left by the destroyed window finish before the next test.
    RunUntil([] { return false; }, 50ms);
  }
  static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return RunGtkUntil(done, timeout);
  }

  // Must stay declared before bridge, which is built from it: members are destroyed in reverse
  // order, so the bridge goes while the loop still exists.
  ui::MainLoop loop;
  GtkMainLoopBridge bridge{loop};
  XvfbDisplay* display = nullptr;
  GtkWidget* window = nullptr;
};

TEST_F(GtkDisplayTest, RemoteScreenAreaShowsTheFrameBufferAndItsUpdates) {
  RCLayer layer;
  RemoteFrameBuffer buffer;
  buffer.SetLayer(&layer);
  buffer.SetListener(&layer);
  buffer.Resize(96, 64, 4);
  std::vector<uint8_t> pixels(96 * 64 * 4);
  // The shift term keeps rows apart. A row is 96 * 4 = 384 bytes, and i * 29 alone repeats every
  // 256 bytes, so rows two apart would be equal; with i >> 7 they differ by 6. Byte 128 becomes
  // 3712 + 1 = 3713, stored as 129.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 29 + (i >> 7));
  buffer.DrawRawPixels(pixels, ScreenRect(0, 0, 96, 64), pixel_format::kApp32);
  buffer.Flush();

  GtkRemoteScreenArea area(bridge, GtkRemoteScreenArea::Bindings{&layer, nullptr, {}, {}});
  gtk_window_set_child(GTK_WINDOW(window), area.Widget());
  gtk_window_present(GTK_WINDOW(window));
  // Taken from the layer after the flush, so the screen is compared with what the layer holds and
  // not with the raw input bytes.
  graphics::Image expected = layer.Snapshot();
  std::optional<PixelOffset> at;
  // The predicate also stores where the image was found, and the second half of the test compares
  // against that position. Failing here has to end the test, since at is dereferenced later.
  ASSERT_TRUE(RunUntil([&] { return (at = FindImage(display->Screenshot(), expected)).has_value(); }, 20s))
      << "the remote screen never appeared in the window";

  // A small host update reaches the window too (from the receiver's thread).
  std::vector<uint8_t> patch(16 * 16 * 4, 0xFF);
  // The rectangle is given by its corners: 40 to 56 and 20 to 36 make 16 by 16 pixels, which
  // matches the 1024 bytes of the patch.
  std::thread receiver([&] {
    buffer.DrawRawPixels(patch, ScreenRect(40, 20, 56, 36), pixel_format::kApp32);
    buffer.Flush();
  });
  // Joining before the snapshot ensures that expected already contains the patch; otherwise the
  // old picture could satisfy the check below.
  receiver.join();
  expected = layer.Snapshot();
  EXPECT_TRUE(RunUntil(
      [&] {
        const auto now = FindImage(display->Screenshot(), expected);
        // The updated picture must be at the position found before, so an update that moved the
        // image in the window would fail.
        return now && now->x == at->x && now->y == at->y;
      },
      20s))
      << "the update never reached the window";
}

// Turns down an edit whose inserted text contains '!', and accepts the rest, so one field can show
// both outcomes.
struct RefusingDelegate : ui::ITextFieldDelegate {
  bool ShouldChangeCharacters(ui::TextField&, ui::TextRange, const std::string& text) override {
    return text.find('!') == std::string::npos;
  }
};

// Supplies two fixed rows whatever section is asked for. The test owns this object on its stack
// and hands the table only its address.
struct Rows : ui::ITableViewDataSource, ui::ITableViewDelegate {
  int NumberOfRows(ui::TableView&, int) override { return 2; }
  std::shared_ptr<ui::TableViewCell> CellForRow(ui::TableView&, ui::IndexPath path) override {
    auto cell = std::make_shared<ui::TableViewCell>();
    cell->TextLabel().SetText(path.row == 0 ? "host-a" : "host-b");
    return cell;
  }
};

TEST_F(GtkDisplayTest, ControlsBecomeRealWidgetsThatActThroughTheControls) {
  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 400, 300));
  auto button = std::make_shared<ui::Button>();
  button->SetFrame(ui::Rect(10, 10, 120, 40));
  button->SetTitle("Connect");
  int taps = 0;
  button->AddAction(ui::ControlEvent::TouchUpInside, [&](ui::Control&) { ++taps; });
  auto password = std::make_shared<ui::TextField>();
  password->SetFrame(ui::Rect(10, 60, 200, 30));
  password->SetSecureTextEntry(true);
  RefusingDelegate refusing;
  password->SetDelegate(&refusing);
  auto table = std::make_shared<ui::TableView>();
  table->SetFrame(ui::Rect(10, 100, 200, 150));
  Rows rows;
  table->SetDataSource(&rows);
  table->ReloadData();
  auto toolbar = std::make_shared<ui::Toolbar>();
  toolbar->SetFrame(ui::Rect(0, 260, 400, 40));
  int keyboardTaps = 0;
  toolbar->SetItems({std::make_shared<ui::BarButtonItem>(ui::BarSystemItem::FlexibleSpace),
                     std::make_shared<ui::BarButtonItem>("Keyboard", [&](ui::BarButtonItem&) { ++keyboardTaps; })});
  root->AddSubview(button);
  root->AddSubview(password);
  root->AddSubview(table);
  root->AddSubview(toolbar);

  GtkViewMirror mirror(bridge, root);
  bridge.AddAfterRunHandler([&] { mirror.Sync(); });
  // The lookups below need the widgets to exist already, so the first sync is made by hand before
  // the main loop has run.
  mirror.Sync();
  gtk_window_set_child(GTK_WINDOW(window), mirror.Widget());
  gtk_window_present(GTK_WINDOW(window));

  GtkWidget* buttonWidget = mirror.WidgetFor(*button);
  ASSERT_TRUE(GTK_IS_BUTTON(buttonWidget));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttonWidget)), "Connect");
  g_signal_emit_by_name(buttonWidget, "clicked");
  // The count is polled because the tap need not arrive inside the signal emission. Waiting for
  // exactly 1 also catches a click that is delivered twice before the first check.
  EXPECT_TRUE(RunUntil([&] { return taps == 1; }, 5s));

  // The secure field is the toolkit's password entry; typing reaches the
  // field through its delegate, and a refused edit is taken back.
  GtkWidget* entry = mirror.WidgetFor(*password);
  ASSERT_TRUE(GTK_IS_PASSWORD_ENTRY(entry));
  gtk_editable_set_text(GTK_EDITABLE(entry), "s3cret");
  // Checked without running the loop: an accepted edit has to be in the field by the time the GTK
  // call returns.
  EXPECT_EQ(password->Text(), "s3cret");
  int end = -1;
  gtk_editable_insert_text(GTK_EDITABLE(entry), "!", 1, &end);
  // The entry is polled, as the toolkit may show the refused character until the field's text is
  // put back. The field itself must still hold the old text afterwards.
  EXPECT_TRUE(RunUntil([&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(entry))) == "s3cret"; }, 5s));
  EXPECT_EQ(password->Text(), "s3cret");

  // The table is a list of its rows; choosing one selects it in the table.
  GtkWidget* list = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(mirror.WidgetFor(*table)));
  // GtkListBox does not scroll by itself, so GtkScrolledWindow puts a GtkViewport around it. The
  // extra step reaches the list in either arrangement.
  if (GTK_IS_VIEWPORT(list)) list = gtk_viewport_get_child(GTK_VIEWPORT(list));
  ASSERT_TRUE(GTK_IS_LIST_BOX(list));
  GtkListBoxRow* second = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 1);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_list_box_row_get_child(second))), "host-b");
  g_signal_emit_by_name(list, "row-activated", second);
  // Index 1 in the list box must map to section 0, row 1 of the table, the row labelled host-b.
  EXPECT_TRUE(RunUntil([&] { return table->SelectedRow() == ui::IndexPath{0, 1}; }, 5s));

  // A toolbar's items are real buttons that tap their items.
  GtkWidget* bar = mirror.WidgetFor(*toolbar);
  ASSERT_TRUE(GTK_IS_BOX(bar));
  // The flexible space comes first in the items, so the last child of the box is the Keyboard
  // button.
  GtkWidget* keyboard = gtk_widget_get_last_child(bar);
  ASSERT_TRUE(GTK_IS_BUTTON(keyboard));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(keyboard)), "Keyboard");
  g_signal_emit_by_name(keyboard, "clicked");
  EXPECT_TRUE(RunUntil([&] { return keyboardTaps == 1; }, 5s));

  // A control that leaves the tree loses its widget.
  button->RemoveFromSuperview();
  // Nothing runs the main loop between the removal and the lookup, so the sync is explicit. The
  // test still holds the button, which keeps it valid as the key for a widget that is gone.
  mirror.Sync();
  EXPECT_EQ(mirror.WidgetFor(*button), nullptr);
}

}  // namespace
}  // namespace korvi::gtk
