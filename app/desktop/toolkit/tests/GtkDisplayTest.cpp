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
#include "app/desktop/toolkit/GtkViewMirror.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Window.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ValueControls.h"
#include "app/desktop/toolkit/tests/TestDisplay.h"
#include "testsupport/TempFolder.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi::gtk {
namespace {

using namespace std::chrono_literals;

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
    RunUntil([] { return false; }, 50ms);
  }
  static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return RunGtkUntil(done, timeout);
  }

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
  ASSERT_TRUE(RunUntil([&] { return (at = FindImage(display->Screenshot(), expected)).has_value(); }, 20s))
      << "the remote screen never appeared in the window";

  // A small host update reaches the window too (from the receiver's thread).
  std::vector<uint8_t> patch(16 * 16 * 4, 0xFF);
  std::thread receiver([&] {
    buffer.DrawRawPixels(patch, ScreenRect(40, 20, 56, 36), pixel_format::kApp32);
    buffer.Flush();
  });
  receiver.join();
  expected = layer.Snapshot();
  EXPECT_TRUE(RunUntil(
      [&] {
        const auto now = FindImage(display->Screenshot(), expected);
        return now && now->x == at->x && now->y == at->y;
      },
      20s))
      << "the update never reached the window";
}

struct RefusingDelegate : ui::ITextFieldDelegate {
  bool ShouldChangeCharacters(ui::TextField&, ui::TextRange, const std::string& text) override {
    return text.find('!') == std::string::npos;
  }
};

// The texts of the visible labels inside widget, in the widgets' order.
std::vector<std::string> LabelsIn(GtkWidget* widget) {
  std::vector<std::string> texts;
  if (!gtk_widget_get_visible(widget)) return texts;
  if (GTK_IS_LABEL(widget) && *gtk_label_get_text(GTK_LABEL(widget))) texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
    for (std::string& text : LabelsIn(child)) texts.push_back(std::move(text));
  }
  return texts;
}

// The first visible descendant of widget of the type, or null.
GtkWidget* FindIn(GtkWidget* widget, GType type) {
  if (!gtk_widget_get_visible(widget)) return nullptr;
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = FindIn(child, type)) return found;
  }
  return nullptr;
}

// The Delete key as the list's key controller receives it.
void PressDelete(GtkWidget* list) {
  GListModel* controllers = gtk_widget_observe_controllers(list);
  for (guint i = 0, n = g_list_model_get_n_items(controllers); i < n; ++i) {
    auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_EVENT_CONTROLLER_KEY(controller)) {
      gboolean handled = FALSE;
      g_signal_emit_by_name(controller, "key-pressed", guint(GDK_KEY_Delete), guint(0), GdkModifierType(0), &handled);
    }
    g_object_unref(controller);
  }
  g_object_unref(controllers);
}

// A cell of the app's kind: labels and a switch of its own, no standard label.
class HostCell : public ui::TableViewCell {
 public:
  HostCell() : ui::TableViewCell("host") {
    for (auto* label : {&name, &gateway}) {
      *label = std::make_shared<ui::Label>();
      ContentView().AddSubview(*label);
    }
    ContentView().AddSubview(pinned);
  }
  std::shared_ptr<ui::Label> name, gateway;
  std::shared_ptr<ui::Switch> pinned = std::make_shared<ui::Switch>();
};

// Two sections of hosts; rows of section 1 can be deleted.
struct HostRows : ui::ITableViewDataSource, ui::ITableViewDelegate {
  std::vector<std::vector<std::string>> hosts{{"alpha"}, {"beta", "gamma"}};
  int NumberOfSections(ui::TableView&) override { return int(hosts.size()); }
  int NumberOfRows(ui::TableView&, int section) override { return int(hosts[std::size_t(section)].size()); }
  std::shared_ptr<ui::TableViewCell> CellForRow(ui::TableView&, ui::IndexPath path) override {
    auto cell = std::make_shared<HostCell>();
    const std::string& host = hosts[std::size_t(path.section)][std::size_t(path.row)];
    cell->name->SetText(host);
    cell->gateway->SetText(host + ".example");
    cell->SetAccessory(ui::CellAccessory::DisclosureIndicator);
    return cell;
  }
  bool CanEditRow(ui::TableView&, ui::IndexPath path) override { return path.section == 1; }
  void CommitEditing(ui::TableView& table, ui::CellEditingStyle, ui::IndexPath path) override {
    auto& rows = hosts[std::size_t(path.section)];
    rows.erase(rows.begin() + path.row);
    table.DeleteRows({path});
  }
};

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
  mirror.Sync();
  gtk_window_set_child(GTK_WINDOW(window), mirror.Widget());
  gtk_window_present(GTK_WINDOW(window));

  GtkWidget* buttonWidget = mirror.WidgetFor(*button);
  ASSERT_TRUE(GTK_IS_BUTTON(buttonWidget));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttonWidget)), "Connect");
  g_signal_emit_by_name(buttonWidget, "clicked");
  EXPECT_TRUE(RunUntil([&] { return taps == 1; }, 5s));

  // The secure field is the toolkit's password entry; typing reaches the
  // field through its delegate, and a refused edit is taken back.
  GtkWidget* entry = mirror.WidgetFor(*password);
  ASSERT_TRUE(GTK_IS_PASSWORD_ENTRY(entry));
  gtk_editable_set_text(GTK_EDITABLE(entry), "s3cret");
  EXPECT_EQ(password->Text(), "s3cret");
  int end = -1;
  gtk_editable_insert_text(GTK_EDITABLE(entry), "!", 1, &end);
  EXPECT_TRUE(RunUntil([&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(entry))) == "s3cret"; }, 5s));
  EXPECT_EQ(password->Text(), "s3cret");

  // The table is a list of its rows; choosing one selects it in the table.
  GtkWidget* list = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(mirror.WidgetFor(*table)));
  if (GTK_IS_VIEWPORT(list)) list = gtk_viewport_get_child(GTK_VIEWPORT(list));
  ASSERT_TRUE(GTK_IS_LIST_BOX(list));
  GtkListBoxRow* second = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(LabelsIn(GTK_WIDGET(second)), std::vector<std::string>{"host-b"});
  g_signal_emit_by_name(list, "row-activated", second);
  EXPECT_TRUE(RunUntil([&] { return table->SelectedRow() == ui::IndexPath{0, 1}; }, 5s));

  // A toolbar's items are real buttons that tap their items.
  GtkWidget* bar = mirror.WidgetFor(*toolbar);
  ASSERT_TRUE(GTK_IS_BOX(bar));
  GtkWidget* keyboard = gtk_widget_get_last_child(bar);
  ASSERT_TRUE(GTK_IS_BUTTON(keyboard));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(keyboard)), "Keyboard");
  g_signal_emit_by_name(keyboard, "clicked");
  EXPECT_TRUE(RunUntil([&] { return keyboardTaps == 1; }, 5s));

  // A control that leaves the tree loses its widget.
  button->RemoveFromSuperview();
  mirror.Sync();
  EXPECT_EQ(mirror.WidgetFor(*button), nullptr);
}

TEST_F(GtkDisplayTest, RowsShowTheCellsOwnViewsAndDeleteAsTheTableAllows) {
  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 400, 300));
  auto table = std::make_shared<ui::TableView>();
  table->SetFrame(ui::Rect(0, 0, 400, 300));
  HostRows rows;
  table->SetDataSource(&rows);
  table->SetDelegate(&rows);
  table->ReloadData();
  root->AddSubview(table);
  GtkViewMirror mirror(bridge, root);
  bridge.AddAfterRunHandler([&] { mirror.Sync(); });
  mirror.Sync();
  gtk_window_set_child(GTK_WINDOW(window), mirror.Widget());
  gtk_window_present(GTK_WINDOW(window));

  GtkWidget* list = FindIn(mirror.WidgetFor(*table), GTK_TYPE_LIST_BOX);
  ASSERT_NE(list, nullptr);
  auto row = [&](int index) { return GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), index)); };
  // Each row shows its cell's own labels, the accessory's sign; the delete
  // button waits until the user asks for it.
  ASSERT_NE(row(2), nullptr);
  EXPECT_EQ(row(3), nullptr);
  EXPECT_EQ(LabelsIn(row(0)), (std::vector<std::string>{"alpha", "alpha.example", "\u203A"}));
  EXPECT_EQ(LabelsIn(row(2)), (std::vector<std::string>{"gamma", "gamma.example", "\u203A"}));
  // A new section starts under a line; the first row has none.
  EXPECT_EQ(gtk_list_box_row_get_header(GTK_LIST_BOX_ROW(row(0))), nullptr);
  EXPECT_NE(gtk_list_box_row_get_header(GTK_LIST_BOX_ROW(row(1))), nullptr);
  EXPECT_EQ(gtk_list_box_row_get_header(GTK_LIST_BOX_ROW(row(2))), nullptr);

  // The cell's switch is a real switch of the row that acts on the cell's own.
  auto* gammaCell = static_cast<HostCell*>(table->CellAt({1, 1}));
  GtkWidget* toggle = FindIn(row(2), GTK_TYPE_SWITCH);
  ASSERT_EQ(toggle, mirror.WidgetFor(*gammaCell->pinned));
  gtk_switch_set_active(GTK_SWITCH(toggle), TRUE);
  EXPECT_TRUE(RunUntil([&] { return gammaCell->pinned->On(); }, 5s));

  // Editing shows a delete button in the rows the data source lets go; a
  // press deletes the row through the data source.
  table->SetEditing(true);
  mirror.Sync();
  EXPECT_EQ(FindIn(row(0), GTK_TYPE_BUTTON), nullptr);
  GtkWidget* remove = FindIn(row(1), GTK_TYPE_BUTTON);
  ASSERT_NE(remove, nullptr);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(remove)), "Delete");
  g_signal_emit_by_name(remove, "clicked");
  EXPECT_TRUE(RunUntil([&] { return rows.hosts[1] == std::vector<std::string>{"gamma"}; }, 5s));
  EXPECT_TRUE(RunUntil([&] { return row(2) == nullptr && LabelsIn(row(1)).front() == "gamma"; }, 5s));
  // The switch left its old row with the cell and lives in the new one.
  EXPECT_EQ(FindIn(row(1), GTK_TYPE_SWITCH), mirror.WidgetFor(*gammaCell->pinned));

  // The Delete key deletes the selected row; a row that may not go stays.
  table->SetEditing(false);
  gtk_list_box_select_row(GTK_LIST_BOX(list), GTK_LIST_BOX_ROW(row(0)));
  gtk_widget_grab_focus(row(0));
  ASSERT_TRUE(RunUntil([&] { return gtk_widget_has_focus(row(0)); }, 5s));
  PressDelete(list);
  RunUntil([] { return false; }, 200ms);
  EXPECT_EQ(rows.hosts[0], std::vector<std::string>{"alpha"});
  gtk_list_box_select_row(GTK_LIST_BOX(list), GTK_LIST_BOX_ROW(row(1)));
  gtk_widget_grab_focus(row(1));
  ASSERT_TRUE(RunUntil([&] { return gtk_widget_has_focus(row(1)); }, 5s));
  PressDelete(list);
  EXPECT_TRUE(RunUntil([&] { return rows.hosts[1].empty(); }, 5s));
}

// The toplevel window of that title, or null.
GtkWidget* ToplevelTitled(const std::string& title) {
  GListModel* toplevels = gtk_window_get_toplevels();
  GtkWidget* found = nullptr;
  for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n && !found; ++i) {
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
    const char* shown = gtk_window_get_title(window);
    if (shown && title == shown && gtk_widget_get_visible(GTK_WIDGET(window))) found = GTK_WIDGET(window);
    g_object_unref(window);
  }
  return found;
}

// The button of that label inside widget, or null.
GtkWidget* ButtonLabelled(GtkWidget* widget, const std::string& label) {
  if (GTK_IS_BUTTON(widget)) {
    const char* shown = gtk_button_get_label(GTK_BUTTON(widget));
    if (shown && label == shown) return widget;
  }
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
  EXPECT_EQ(LabelsIn(dialog), (std::vector<std::string>{"Delete log files", "Delete every log file?", "Delete", "Cancel"}));
  g_signal_emit_by_name(ButtonLabelled(dialog, "Cancel"), "clicked");
  EXPECT_TRUE(RunUntil([&] { return chosen == 1 && root->Presented() == nullptr; }, 5s));
  EXPECT_TRUE(RunUntil([&] { return ToplevelTitled("Delete log files") == nullptr; }, 5s));

  // An alert the app takes away itself closes its dialog.
  auto gone = std::make_shared<ui::AlertController>("Gone", "");
  gone->AddAction({"OK", ui::AlertActionStyle::Default, nullptr});
  root->Present(gone, false);
  bridge.Wake();
  ASSERT_TRUE(RunUntil([&] { return ToplevelTitled("Gone") != nullptr; }, 5s));
  root->DismissPresented(false);
  bridge.Wake();
  EXPECT_TRUE(RunUntil([&] { return ToplevelTitled("Gone") == nullptr; }, 5s));

  // A share sheet of a file: saved where the user picks, then dismissed.
  testing::TempFolder folder;
  const auto archive = folder.Path() / "korvi-logs.zip";
  { std::ofstream(archive) << "PK archive"; }
  const auto picked = folder.Path() / "picked.zip";
  root->Present(std::make_shared<ui::ActivityViewController>(std::vector<std::filesystem::path>{archive}), false);
  bridge.Wake();
  ASSERT_TRUE(RunUntil([&] { return (dialog = ToplevelTitled("Save")) != nullptr; }, 5s));
  ASSERT_TRUE(GTK_IS_FILE_CHOOSER(dialog));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  EXPECT_STREQ(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog)), "korvi-logs.zip");
  GFile* where = g_file_new_for_path(folder.Path().c_str());
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), where, nullptr);
  g_object_unref(where);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), picked.filename().c_str());
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  G_GNUC_END_IGNORE_DEPRECATIONS
  EXPECT_TRUE(RunUntil([&] { return root->Presented() == nullptr; }, 5s));
  std::ifstream saved(picked);
  std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "PK archive");
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A segmented control's buttons as "title", "*" when pressed in, "-" when
// disabled, between bars.
std::string SegmentsShown(GtkWidget* box) {
  std::string shown;
  for (GtkWidget* child = gtk_widget_get_first_child(box); child; child = gtk_widget_get_next_sibling(child)) {
    if (child != gtk_widget_get_first_child(box)) shown += "|";
    const char* label = gtk_button_get_label(GTK_BUTTON(child));
    shown += label ? label : "";
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(child))) shown += "*";
    if (!gtk_widget_get_sensitive(child)) shown += "-";
  }
  return shown;
}

GtkTextBuffer* BufferOf(GtkWidget* scrolled) {
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled))));
}

std::string BufferShown(GtkWidget* scrolled) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(BufferOf(scrolled), &start, &end);
  char* text = gtk_text_buffer_get_text(BufferOf(scrolled), &start, &end, TRUE);
  std::string shown = text;
  g_free(text);
  return shown;
}

struct CountingTextDelegate : ui::ITextViewDelegate {
  bool ShouldChangeText(ui::TextView&, ui::TextRange range, const std::string& text) override {
    edits.push_back({range, text});
    return !refusing;
  }
  void DidChange(ui::TextView&) override { ++*changes; }
  int* changes = nullptr;
  bool refusing = false;
  std::vector<std::pair<ui::TextRange, std::string>> edits;
};

TEST_F(GtkDisplayTest, ValueControlsShowTheirValueTakeTheUsersChangesAndShowRefusalsUndone) {
  int changes = 0;
  const auto counted = [&](auto control) {
    control->AddAction(ui::ControlEvent::ValueChanged, [&](ui::Control&) { ++changes; });
    return control;
  };
  const auto disable = [](ui::View& view) { dynamic_cast<ui::Control&>(view).SetEnabled(false); };
  CountingTextDelegate textDelegate;
  textDelegate.changes = &changes;

  struct Case {
    const char* name;
    std::function<std::shared_ptr<ui::View>()> make;
    bool (*isKind)(GtkWidget*);
    std::function<std::string(GtkWidget*)> shown;
    std::string shownFirst;
    // What the user does; done twice: once taken, once refused.
    std::function<void(GtkWidget*)> act;
    std::function<std::string(ui::View&)> value;
    std::string valueAfter;
    int changesAfter;
    std::string shownAfter;
    std::function<void(ui::View&)> refuse;
  };
  const auto spinShown = [](GtkWidget* w) { return Number(gtk_spin_button_get_value(GTK_SPIN_BUTTON(w))); };
  const auto stepperValue = [](ui::View& v) { return Number(static_cast<ui::Stepper&>(v).Value()); };
  // The entry's own text, as many decimals as the step needs.
  const auto spinText = [](GtkWidget* w) { return std::string(gtk_editable_get_text(GTK_EDITABLE(w))); };
  const auto stepper = [&](double value, bool wraps, double step = 2) {
    return [&, value, wraps, step] {
      auto s = counted(std::make_shared<ui::Stepper>());
      s->SetRange(0, 10);
      s->SetStepValue(step);
      s->SetWraps(wraps);
      s->SetValue(value);
      return std::shared_ptr<ui::View>(s);
    };
  };
  const auto spinForward = [](GtkWidget* w) { gtk_spin_button_spin(GTK_SPIN_BUTTON(w), GTK_SPIN_STEP_FORWARD, 0); };
  const Case cases[] = {
      {"stepper plus", stepper(4, false), [](GtkWidget* w) -> bool { return GTK_IS_SPIN_BUTTON(w); }, spinShown, "4",
       spinForward, stepperValue, "6", 1, "6", disable},
      {"stepper of quarters", stepper(0.5, false, 0.25), [](GtkWidget* w) -> bool { return GTK_IS_SPIN_BUTTON(w); },
       spinText, "0.50", spinForward, stepperValue, "0.75", 1, "0.75", disable},
      {"stepper wraps at its end", stepper(10, true), [](GtkWidget* w) -> bool { return GTK_IS_SPIN_BUTTON(w); },
       spinShown, "10", spinForward, stepperValue, "0", 1, "0", disable},
      {"stepper value typed in", stepper(4, false), [](GtkWidget* w) -> bool { return GTK_IS_SPIN_BUTTON(w); },
       spinShown, "4",
       [](GtkWidget* w) {
         gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), gtk_spin_button_get_value(GTK_SPIN_BUTTON(w)) + 4);
       },
       stepperValue, "8", 2, "8", disable},
      {"slider",
       [&] {
         auto s = counted(std::make_shared<ui::Slider>());
         s->SetMaximum(10);
         s->SetValue(2.5F);
         return std::shared_ptr<ui::View>(s);
       },
       [](GtkWidget* w) -> bool { return GTK_IS_SCALE(w); },
       [](GtkWidget* w) { return Number(gtk_range_get_value(GTK_RANGE(w))); }, "2.5",
       [](GtkWidget* w) { gtk_range_set_value(GTK_RANGE(w), gtk_range_get_value(GTK_RANGE(w)) + 5); },
       [](ui::View& v) { return Number(static_cast<ui::Slider&>(v).Value()); }, "7.5", 1, "7.5", disable},
      {"segmented control",
       [&] {
         auto s = counted(std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"One", "Two", "Three"}));
         s->SetSelectedIndex(0);
         s->SetSegmentEnabled(false, 2);
         return std::shared_ptr<ui::View>(s);
       },
       [](GtkWidget* w) -> bool { return GTK_IS_BOX(w) && GTK_IS_TOGGLE_BUTTON(gtk_widget_get_first_child(w)); },
       SegmentsShown, "One*|Two|Three-",
       [](GtkWidget* w) {
         // The segment after the one pressed in.
         GtkWidget* child = gtk_widget_get_first_child(w);
         while (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(child))) child = gtk_widget_get_next_sibling(child);
         g_signal_emit_by_name(gtk_widget_get_next_sibling(child), "clicked");
       },
       [](ui::View& v) { return std::to_string(static_cast<ui::SegmentedControl&>(v).SelectedIndex()); }, "1", 1,
       "One|Two*|Three-", disable},
      {"text view",
       [&] {
         auto t = std::make_shared<ui::TextView>();
         t->SetText("ab");
         t->SetDelegate(&textDelegate);
         return std::shared_ptr<ui::View>(t);
       },
       [](GtkWidget* w) -> bool {
         return GTK_IS_SCROLLED_WINDOW(w) && GTK_IS_TEXT_VIEW(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(w)));
       },
       BufferShown, "ab",
       [](GtkWidget* w) {
         GtkTextIter at;
         gtk_text_buffer_get_iter_at_offset(BufferOf(w), &at, 1);
         gtk_text_buffer_insert(BufferOf(w), &at, "X", -1);
       },
       [](ui::View& v) { return static_cast<ui::TextView&>(v).Text(); }, "aXb", 1, "aXb",
       [&](ui::View&) { textDelegate.refusing = true; }},
  };

  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 400, 300));
  GtkViewMirror mirror(bridge, root);
  bridge.AddAfterRunHandler([&] { mirror.Sync(); });
  gtk_window_set_child(GTK_WINDOW(window), mirror.Widget());
  gtk_window_present(GTK_WINDOW(window));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    changes = 0;
    std::shared_ptr<ui::View> view = c.make();
    view->SetFrame(ui::Rect(10, 10, 300, 80));
    root->AddSubview(view);
    mirror.Sync();
    GtkWidget* widget = mirror.WidgetFor(*view);
    ASSERT_TRUE(widget && c.isKind(widget));
    EXPECT_EQ(c.shown(widget), c.shownFirst);

    c.act(widget);
    EXPECT_TRUE(RunUntil([&] { return c.shown(widget) == c.shownAfter; }, 5s)) << c.shown(widget);
    EXPECT_EQ(c.value(*view), c.valueAfter);
    EXPECT_EQ(changes, c.changesAfter);

    // Refused: the widget moves, the control does not, and the next sync
    // shows the control's value again.
    c.refuse(*view);
    c.act(widget);
    EXPECT_NE(c.shown(widget), c.shownAfter);
    EXPECT_TRUE(RunUntil([&] { return c.shown(widget) == c.shownAfter; }, 5s)) << c.shown(widget);
    EXPECT_EQ(c.value(*view), c.valueAfter);
    EXPECT_EQ(changes, c.changesAfter);

    view->RemoveFromSuperview();
    mirror.Sync();
    EXPECT_EQ(mirror.WidgetFor(*view), nullptr);
  }
  // The text view's edit reached it as the one small edit the user made.
  ASSERT_EQ(textDelegate.edits.size(), 2u);
  EXPECT_EQ(textDelegate.edits[0].first, (ui::TextRange{1, 0}));
  EXPECT_EQ(textDelegate.edits[0].second, "X");
}

TEST_F(GtkDisplayTest, MomentarySegmentsShowNoneSelectedAndDisabledSegmentsRefuseTheTap) {
  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 400, 300));
  auto segments = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"A"});
  segments->InsertSegment(ui::Image{"arrow", {16, 16}}, 1);  // an image segment without a title
  segments->InsertSegment("C", 2);
  segments->SetSegmentEnabled(false, 2);
  segments->SetMomentary(true);
  segments->SetFrame(ui::Rect(10, 10, 300, 40));
  std::vector<int> selectedAtChange;
  segments->AddAction(ui::ControlEvent::ValueChanged,
                      [&](ui::Control& c) { selectedAtChange.push_back(static_cast<ui::SegmentedControl&>(c).SelectedIndex()); });
  root->AddSubview(segments);
  GtkViewMirror mirror(bridge, root);
  bridge.AddAfterRunHandler([&] { mirror.Sync(); });
  mirror.Sync();
  GtkWidget* box = mirror.WidgetFor(*segments);
  ASSERT_TRUE(GTK_IS_BOX(box));
  EXPECT_EQ(SegmentsShown(box), "A||C-");

  g_signal_emit_by_name(gtk_widget_get_first_child(box), "clicked");
  EXPECT_EQ(SegmentsShown(box), "A*||C-");
  EXPECT_TRUE(RunUntil([&] { return SegmentsShown(box) == "A||C-"; }, 5s)) << SegmentsShown(box);
  EXPECT_EQ(selectedAtChange, std::vector<int>{0});
  EXPECT_EQ(segments->SelectedIndex(), ui::SegmentedControl::kNoSegment);

  g_signal_emit_by_name(gtk_widget_get_last_child(box), "clicked");
  EXPECT_TRUE(RunUntil([&] { return SegmentsShown(box) == "A||C-"; }, 5s)) << SegmentsShown(box);
  EXPECT_EQ(selectedAtChange, std::vector<int>{0});

  // A segment added later gets its button.
  segments->InsertSegment("D", 3);
  mirror.Sync();
  EXPECT_EQ(SegmentsShown(box), "A||C-|D");
}

TEST_F(GtkDisplayTest, ImageViewShowsTheBundlesPictureDecodedByTheToolkit) {
  testing::TempFolder folder;
  {
    // A 3 x 2 picture, red, written by the toolkit's own encoder.
    std::vector<uint8_t> pixels(3 * 2 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = 0xFF;
      pixels[i + 3] = 0xFF;
    }
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    GdkTexture* texture = gdk_memory_texture_new(3, 2, GDK_MEMORY_R8G8B8A8, bytes, 3 * 4);
    ASSERT_TRUE(gdk_texture_save_to_png(texture, (folder.Path() / "dot.png").c_str()));
    g_object_unref(texture);
    g_bytes_unref(bytes);
  }
  const std::filesystem::path bundleFolder = ui::Bundle::Main().Folder();
  ui::Bundle::Main().SetFolder(folder.Path());
  struct RestoreBundle {
    std::filesystem::path folder;
    ~RestoreBundle() { ui::Bundle::Main().SetFolder(folder); }
  } restore{bundleFolder};

  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 400, 300));
  auto image = std::make_shared<ui::ImageView>(ui::Rect(10, 10, 30, 20));
  image->SetImage(ui::Image{"dot", {3, 2}});
  root->AddSubview(image);
  GtkViewMirror mirror(bridge, root);
  mirror.Sync();
  GtkWidget* picture = mirror.WidgetFor(*image);
  ASSERT_TRUE(GTK_IS_PICTURE(picture));
  GdkPaintable* shown = gtk_picture_get_paintable(GTK_PICTURE(picture));
  ASSERT_TRUE(GDK_IS_TEXTURE(shown));
  ASSERT_EQ(gdk_texture_get_width(GDK_TEXTURE(shown)), 3);
  ASSERT_EQ(gdk_texture_get_height(GDK_TEXTURE(shown)), 2);
  uint32_t argb[6] = {};
  gdk_texture_download(GDK_TEXTURE(shown), reinterpret_cast<guchar*>(argb), 3 * 4);
  EXPECT_EQ(argb[0], 0xFFFF0000u);
  EXPECT_EQ(argb[5], 0xFFFF0000u);

  // A name outside the bundle, a missing one, and no image all show nothing.
  for (const char* name : {"../dot", "missing"}) {
    image->SetImage(ui::Image{name, {3, 2}});
    mirror.Sync();
    EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(picture)), nullptr) << name;
  }
  image->SetImage(ui::Image{"dot", {3, 2}});
  mirror.Sync();
  EXPECT_NE(gtk_picture_get_paintable(GTK_PICTURE(picture)), nullptr);
  image->SetImage(std::nullopt);
  mirror.Sync();
  EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(picture)), nullptr);
}

}  // namespace
}  // namespace korvi::gtk
