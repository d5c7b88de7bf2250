// The debug-logging page on the headless UI layer over log files in a folder
// of the test's own.
#include <gtest/gtest.h>

#include <fstream>

#include "app/shell/debuglog/DebugConfigurationViewController.h"
#include "app/shell/debuglog/DebugLogTexts.h"
#include "testsupport/ShellTestFixture.h"
#include "app/shell/startup/AppLogSetup.h"
#include "foundation/logging/LogConfiguration.h"
#include "foundation/logging/LogModules.h"
#include "foundation/logging/Logger.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "testsupport/RecordingLogSink.h"
#include "testsupport/TempFolder.h"

namespace korvi {
namespace {

namespace text = debug_log_text;

// Puts the page in a window with a main loop of its own. The logger and AppLogSetup are global, so
// the constructor sets a known level and mask and the destructor undoes what a test changed.
class DebugScreensTest : public ::testing::Test {
 protected:
  DebugScreensTest() {
    Logger::SetLevel(kLogError);
    Logger::SetModuleMask(0);
  }
  // Puts back the sink found at the start and drops the ones InitializeLogging may have set, so
  // the next test doesn't log into this one's folder.
  ~DebugScreensTest() override {
    Logger::SetSink(saved);
    AppLogSetup::SetFileSink(nullptr);
    AppLogSetup::SetSystemSink(nullptr);
    Logger::SetLevel(kLogNone);
    Logger::SetModuleMask(0);
  }

  // Called only by tests that need real files; the others run with no log file at all.
  void OpenLogFiles() { AppLogSetup::InitializeLogging(system, logs.Path() / "Logs"); }
  // Running the loop until idle lets work queued by showing the page finish before a test looks at
  // the cells.
  void Show() {
    window->SetRootViewController(std::make_shared<ui::NavigationController>(page));
    window->MakeKeyAndVisible();
    loop.RunUntilIdle();
  }
  // Null when the row has no cell at the moment or one of another class.
  DebugModulesTableViewCell* ModuleCell(int row) {
    return dynamic_cast<DebugModulesTableViewCell*>(
        page->GetTableView().CellAt({DebugConfigurationViewController::kModulesSection, row}));
  }
  // Answers the next alert with button index once it is shown, as the user would.
  void AnswerNextAlert(std::size_t button) {
    // Cleared so that a value found afterwards must come from this alert. Call this before the
    // action that raises the alert, then run the loop.
    answered.reset();
    loop.Post([this, button] { AnswerWhenShown(button); });
  }
  // Posts itself again until an alert is on top, so it belongs only where one is sure to appear.
  void AnswerWhenShown(std::size_t button) {
    auto* alert = dynamic_cast<ui::AlertController*>(&ui::TopmostPresenter(*window->RootViewController()));
    if (alert == nullptr) {
      loop.Post([this, button] { AnswerWhenShown(button); });
      return;
    }
    // Recorded before the tap, since answering may take the alert down.
    answered = AnsweredAlert{alert->AlertTitle(), alert->Message(), alert->ActionTitles()};
    alert->TapActionByUser(button);
  }
  // Reads the stored mask as decimal text; a missing or empty entry counts as nothing stored.
  std::optional<uint64_t> StoredMask() {
    auto stored = fx.backend->GetString(config_key::kModuleMask);
    if (!stored || stored->empty()) return std::nullopt;
    return std::stoull(*stored);
  }

  struct AnsweredAlert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
  };

  // Declared first so that the logger's sink is captured before the members below are built.
  std::shared_ptr<ILogSink> saved = Logger::Sink();
  ui::MainLoop loop;
  testing::ShellFixture fx;
  testing::TempFolder logs;
  std::shared_ptr<testing::RecordingLogSink> system = std::make_shared<testing::RecordingLogSink>();
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  std::shared_ptr<DebugConfigurationViewController> page = std::make_shared<DebugConfigurationViewController>();
  std::optional<AnsweredAlert> answered;
};

TEST(DebugSizeTextTest, SizesShowInTheUnitThePageChooses) {
  struct Case {
    int64_t bytes;
    std::string shown;
  };
  // Pairs on either side of each bound show that the bound itself still belongs to the smaller
  // unit. The last case is an exact multiple: 41943040 / 1048576 = 40.
  const Case cases[] = {
      {0, "0 bytes"},         {1024, "1024 bytes"}, {1025, "1 KB"},
      {1048576, "1024 KB"},   {1048577, "1 MB"},    {41943040, "40 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(DebugLogFilesTableViewCell::SizeText(c.bytes), c.shown) << c.bytes;
}

// One bit is set beforehand, so exactly one of the 24 switches must be on, and each row must
// follow the order of LogModuleNames.
TEST_F(DebugScreensTest, PageListsEveryModuleInTableOrderWithItsSwitch) {
  Logger::SetModuleMask(0x200000);
  Show();
  auto& table = page->GetTableView();
  EXPECT_EQ(table.NumberOfSections(), 5);
  ASSERT_EQ(table.NumberOfRows(4), 24);
  std::size_t row = 0;
  for (const auto& [bit, name] : LogModuleNames()) {
    auto* cell = ModuleCell(static_cast<int>(row));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->ModuleName(), name);
    EXPECT_EQ(cell->ModuleEnabled(), bit == 0x200000) << name;
    ++row;
  }
  // Section 9 doesn't exist, so it has no rows and no height.
  EXPECT_EQ(page->HeightForRow(table, {9, 0}), 0);
  EXPECT_GT(page->HeightForRow(table, {0, 0}), 0);
  // The mask equals the App preset.
  EXPECT_EQ(page->PresetCell()->SelectedIndex(), 4);
}

TEST_F(DebugScreensTest, SwitchingAModuleStoresTheMaskAndMovesThePreset) {
  Logger::SetModuleMask(text::kPresetMasks[2]);
  Show();
  EXPECT_EQ(page->PresetCell()->SelectedIndex(), 2);
  // 0x200000 (the app) is outside the network preset.
  int appRow = 0;
  // A module's position in ModuleBits is also its row, so counting up to the bit gives the row to
  // flip.
  for (const auto bit : page->ModuleBits()) {
    if (bit == 0x200000) break;
    ++appRow;
  }
  ASSERT_TRUE(ModuleCell(appRow)->ModuleDebugEnableEntry().ToggleByUser());
  // 0x0C007F00 with 0x200000 added is 0x0C207F00. The network bits must survive, and the logger,
  // the preset control and the store must agree.
  EXPECT_EQ(Logger::ModuleMask(), text::kPresetMasks[2] | 0x200000);
  EXPECT_EQ(page->PresetCell()->SelectedIndex(), text::kCustomPreset);
  EXPECT_EQ(StoredMask(), text::kPresetMasks[2] | 0x200000);
}

TEST_F(DebugScreensTest, ReusedModuleCellsHandleAFlipOnce) {
  Show();
  auto& table = page->GetTableView();
  // Each reload makes the table ask for its cells again, giving a second subscription the chance
  // to slip in.
  for (int i = 0; i < 3; ++i) table.ReloadData();
  ASSERT_TRUE(ModuleCell(0)->ModuleDebugEnableEntry().ToggleByUser());
  // The fixture starts with mask 0, so one flip leaves just the first module's bit.
  EXPECT_EQ(Logger::ModuleMask(), page->ModuleBits()[0]);
  // A second handler would have flipped the bit twice or saved twice; one
  // more flip must clear exactly that bit.
  ASSERT_TRUE(ModuleCell(0)->ModuleDebugEnableEntry().ToggleByUser());
  EXPECT_EQ(Logger::ModuleMask(), 0u);
}

TEST_F(DebugScreensTest, PresetsSetTheMaskAndTheShownSwitchesButCustomStoresNothing) {
  Show();
  auto& preset = page->PresetCell()->DebugTypeEntry();
  // The All preset covers the 24 module bits, so each switch must turn on without being touched.
  ASSERT_TRUE(preset.SelectByUser(1));
  EXPECT_EQ(Logger::ModuleMask(), text::kPresetMasks[1]);
  EXPECT_EQ(StoredMask(), text::kPresetMasks[1]);
  for (int r = 0; r < 24; ++r) EXPECT_TRUE(ModuleCell(r)->ModuleEnabled()) << r;

  // With the entry removed, any save made by choosing Custom would show up as a new value.
  fx.backend->Remove(config_key::kModuleMask);
  ASSERT_TRUE(preset.SelectByUser(text::kCustomPreset));
  EXPECT_EQ(Logger::ModuleMask(), text::kPresetMasks[1]);
  EXPECT_FALSE(StoredMask().has_value());
}

// Segment index and level are the same number, so choosing the last of the five segments stores
// "4".
TEST_F(DebugScreensTest, LevelSegmentsSetAndStoreTheLevel) {
  Show();
  auto* level = dynamic_cast<DebugLevelTableViewCell*>(
      page->GetTableView().CellAt({DebugConfigurationViewController::kLevelSection, 0}));
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->DebugLevelEntry().NumberOfSegments(), 5);
  EXPECT_EQ(level->DebugLevelEntry().SelectedIndex(), kLogError);
  ASSERT_TRUE(level->DebugLevelEntry().SelectByUser(kLogDebug));
  EXPECT_EQ(Logger::Level(), kLogDebug);
  EXPECT_EQ(fx.backend->GetString(config_key::kLogLevel), "4");
}

// The cell is built on its own, without the page, because the level is read in its constructor. 9
// lies beyond the last index, 4.
TEST_F(DebugScreensTest, StoredLevelOutsideTheSegmentsSelectsNone) {
  Logger::SetLevel(9);
  DebugLevelTableViewCell cell;
  EXPECT_EQ(cell.DebugLevelEntry().SelectedIndex(), ui::SegmentedControl::kNoSegment);
}

// OpenLogFiles is left out on purpose: the empty file list has to stop ShareLogs before it packs
// anything.
TEST_F(DebugScreensTest, SharingWithoutFilesShowsOnlyAnAlert) {
  // No log files at all: the system log alone.
  Show();
  AnswerNextAlert(0);
  page->LogFilesCell()->ShareLogsAction();
  loop.RunUntilIdle();
  ASSERT_TRUE(answered.has_value());
  EXPECT_EQ(answered->title, text::kNoFilesTitle);
  EXPECT_EQ(answered->buttons, std::vector<std::string>{std::string(text::kOkButton)});
  // After OK nothing may remain on top of the root controller, neither the alert nor a share
  // sheet.
  EXPECT_EQ(ui::TopmostPresenter(*window->RootViewController()).Presented(), nullptr);
  EXPECT_EQ(&ui::TopmostPresenter(*window->RootViewController()), window->RootViewController());
}

TEST_F(DebugScreensTest, SharingPacksTheFilesIntoOneArchiveOnTheShareSheet) {
  OpenLogFiles();
  Logger("Test").Error("a line for the file");
  Show();
  page->LogFilesCell()->ShareLogsAction();
  // The sheet is looked up without running the loop, as ShareLogs presents it before it returns.
  auto* sheet = dynamic_cast<ui::ActivityViewController*>(&ui::TopmostPresenter(*window->RootViewController()));
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->Items().size(), 1u);
  EXPECT_EQ(sheet->Items()[0].extension(), ".zip");
  EXPECT_TRUE(std::filesystem::exists(sheet->Items()[0]));
}

// Goes through the question twice with the same two files, first refusing and then agreeing, so
// the cancel path is shown to leave both in place.
TEST_F(DebugScreensTest, DeleteAsksFirstAndKeepsTheFileInUse) {
  OpenLogFiles();
  const auto dir = logs.Path() / "Logs";
  // An older session's file beside the current one.
  std::ofstream(dir / "korvilog50-0000.log") << std::string(2000, 'x');
  Logger("Test").Error("a line for the file");
  Show();
  // The older file alone holds 2000 bytes, so a larger total means that the current file is
  // counted too.
  const int64_t before = AppLogSetup::GetLogFilesSize();
  EXPECT_GT(before, 2000);

  // AskChoice adds the confirming button first, so index 0 deletes and index 1 cancels.
  AnswerNextAlert(1);  // cancel
  page->LogFilesCell()->DeleteLogsAction();
  loop.RunUntilIdle();
  ASSERT_TRUE(answered.has_value());
  EXPECT_EQ(answered->buttons, (std::vector<std::string>{std::string(text::kDeleteConfirm),
                                                         std::string(text::kDeleteCancel)}));
  EXPECT_EQ(AppLogSetup::GetLogFiles().size(), 2u);

  AnswerNextAlert(0);  // delete
  page->LogFilesCell()->DeleteLogsAction();
  loop.RunUntilIdle();
  const auto left = AppLogSetup::GetLogFiles();
  ASSERT_EQ(left.size(), 1u);
  // The survivor must be the file the sink is writing to, not the older one.
  EXPECT_TRUE(AppLogSetup::FileSink()->IsCurrentFile(left[0]));
  // The label must show the size after the deletion, which proves that the callback refreshed it.
  EXPECT_EQ(page->LogFilesCell()->LogFilesSize().Text(),
            DebugLogFilesTableViewCell::SizeText(AppLogSetup::GetLogFilesSize()));
}

}  // namespace
}  // namespace korvi
