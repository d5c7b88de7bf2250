/*
 * Drives a table view from a plain vector of host names and checks that the rows on screen, the
 * data and the selection stay in step. HostList plays data source and delegate at once, and it
 * counts the cells it builds and records the selections it is told about. Tests fill the table
 * through an appearance transition or ReloadData, act as the program or as the user, then read the
 * result back through Texts and those records.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/KorviError.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/TableView.h"

namespace korvi::ui {
namespace {

// A list of host names whose rows can be deleted.
class HostList : public TableViewController {
 public:
  std::vector<std::string> hosts{"alpha", "beta", "gamma"};
  int cells_made = 0;
  std::vector<IndexPath> selected;
  bool remove_on_commit = true;

  int NumberOfRows(TableView&, int) override { return static_cast<int>(hosts.size()); }
  std::shared_ptr<TableViewCell> CellForRow(TableView& table, IndexPath path) override {
    auto cell = table.DequeueReusableCell("host");
    // A null cell means the table has none to reuse, so cells_made counts just the rows that reuse
    // could not serve.
    if (!cell) {
      cell = std::make_shared<TableViewCell>("host");
      ++cells_made;
    }
    cell->TextLabel().SetText(hosts[static_cast<std::size_t>(path.row)]);
    return cell;
  }
  // Row 0 is locked so that a user deletion can be refused before it reaches CommitEditing.
  bool CanEditRow(TableView&, IndexPath path) override { return path.row != 0; }
  void CommitEditing(TableView& table, CellEditingStyle style, IndexPath path) override {
    if (style != CellEditingStyle::Delete) return;
    // The host leaves the vector before the table is told. DeleteRows throws if the data still has
    // the row, which clearing remove_on_commit provokes.
    if (remove_on_commit) hosts.erase(hosts.begin() + path.row);
    table.DeleteRows({path});
  }
  void DidSelectRow(TableView&, IndexPath path) override { selected.push_back(path); }
};

// Every listed path must have a cell, since the result of CellAt is used without a null check.
std::vector<std::string> Texts(TableView& table) {
  std::vector<std::string> out;
  for (const auto& p : table.IndexPathsForRows()) out.push_back(table.CellAt(p)->TextLabel().Text());
  return out;
}

TEST(TableViewTest, FirstAppearanceFillsAndReloadReusesCells) {
  MainLoop loop;
  HostList list;
  // The transition alone fills the table here; ReloadData is not called until the data has grown.
  list.BeginAppearanceTransition(true, false);
  list.EndAppearanceTransition();
  TableView& table = list.GetTableView();
  EXPECT_EQ(Texts(table), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(table.ContentSize().height, 3 * TableViewCell::kDefaultHeight);
  list.hosts.push_back("delta");
  table.ReloadData();
  EXPECT_EQ(Texts(table).back(), "delta");
  EXPECT_EQ(list.cells_made, 4);  // three reused, one new
}

TEST(TableViewTest, UserDeletesAnEditableRow) {
  MainLoop loop;
  HostList list;
  TableView& table = list.GetTableView();
  table.ReloadData();
  EXPECT_FALSE(table.DeleteRowByUser({0, 0}));  // the first row is not editable
  EXPECT_TRUE(table.DeleteRowByUser({0, 1}));
  EXPECT_EQ(Texts(table), (std::vector<std::string>{"alpha", "gamma"}));
  // With beta gone, gamma moves from row 2 to row 1, so its top is one row height down.
  EXPECT_EQ(table.CellAt({0, 1})->Frame().Y(), TableViewCell::kDefaultHeight);
  // A row out of range makes the user's call return false, while DeleteRows throws for one.
  EXPECT_FALSE(table.DeleteRowByUser({0, 7}));
}

TEST(TableViewTest, DeletingRowsTheDataStillHasIsRefused) {
  MainLoop loop;
  HostList list;
  list.remove_on_commit = false;
  TableView& table = list.GetTableView();
  table.ReloadData();
  // Row 2 is editable, so the call gets as far as CommitEditing, where the vector still holds
  // three hosts although one row should be gone.
  EXPECT_THROW(table.DeleteRowByUser({0, 2}), InvalidOperationError);
  EXPECT_THROW(table.DeleteRows({{0, 9}}), InvalidArgumentError);
}

TEST(TableViewTest, SelectingARowTellsTheDelegate) {
  MainLoop loop;
  HostList list;
  TableView& table = list.GetTableView();
  table.ReloadData();
  EXPECT_TRUE(table.SelectRowByUser({0, 2}));
  EXPECT_EQ(table.SelectedRow(), (IndexPath{0, 2}));
  EXPECT_EQ(list.selected, (std::vector<IndexPath>{IndexPath{0, 2}}));
  // A hidden table takes no selection from the user, even for a row that exists.
  table.SetHidden(true);
  EXPECT_FALSE(table.SelectRowByUser({0, 1}));
}

// The program's own choice of a row: the delegate is not told; one made
// before the list has its rows holds once the first fill shows the row, and
// a later reload or a row that is not there leaves none.
TEST(TableViewTest, TheProgramsChoiceOfARowHoldsThroughTheFirstFill) {
  MainLoop loop;
  HostList list;
  TableView& table = list.GetTableView();
  table.SelectRow({0, 1}, true);
  list.BeginAppearanceTransition(true, false);
  list.EndAppearanceTransition();
  EXPECT_EQ(Texts(table).size(), 3u);
  EXPECT_EQ(table.SelectedRow(), (IndexPath{0, 1}));
  EXPECT_TRUE(list.selected.empty());
  table.ReloadData();
  EXPECT_EQ(table.SelectedRow(), std::nullopt);
  table.SelectRow({0, 7});
  EXPECT_EQ(table.SelectedRow(), std::nullopt);
  table.SelectRow({0, 2});
  EXPECT_EQ(table.SelectedRow(), (IndexPath{0, 2}));
  EXPECT_TRUE(list.selected.empty());

  HostList missing;
  missing.GetTableView().SelectRow({0, 5});
  missing.GetTableView().ReloadData();
  EXPECT_EQ(missing.GetTableView().SelectedRow(), std::nullopt);
}

}  // namespace
}  // namespace korvi::ui
