// A list of rows in sections, filled by a data source: cells are asked for
// each row on reload and recycled through reuse identifiers; rows are
// selected and, in edit style delete, deleted by the user. The headless table
// shows every row. Data sources and delegates are not owned: whoever sets one
// clears it before it goes away. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace korvi::ui {

struct IndexPath {
  int section = 0;
  int row = 0;
  friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

enum class CellAccessory { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
enum class CellEditingStyle { None = 0, Delete = 1, Insert = 2 };

class TableViewCell : public View {
 public:
  static constexpr double kDefaultHeight = 44;
  explicit TableViewCell(std::string reuse_identifier = {});

  const std::string& ReuseIdentifier() const { return reuse_id_; }
  Label& TextLabel() { return *text_; }
  Label& DetailTextLabel() { return *detail_; }
  ImageView& GetImageView() { return *image_; }
  View& ContentView() { return *content_; }
  CellAccessory Accessory() const { return accessory_; }
  void SetAccessory(CellAccessory accessory) { accessory_ = accessory; }
  // Called before the cell is handed out again.
  virtual void PrepareForReuse() {}

 private:
  std::string reuse_id_;
  std::shared_ptr<View> content_;
  std::shared_ptr<Label> text_;
  std::shared_ptr<Label> detail_;
  std::shared_ptr<ImageView> image_;
  CellAccessory accessory_ = CellAccessory::None;
};

class TableView;

class ITableViewDataSource {
 public:
  virtual ~ITableViewDataSource() = default;
  virtual int NumberOfSections(TableView&) { return 1; }
  virtual int NumberOfRows(TableView&, int section) = 0;
  virtual std::shared_ptr<TableViewCell> CellForRow(TableView&, IndexPath) = 0;
  virtual bool CanEditRow(TableView&, IndexPath) { return false; }
  // The user confirmed an edit of style on the row; the data source changes
  // its data and tells the table (DeleteRows).
  virtual void CommitEditing(TableView&, CellEditingStyle, IndexPath) {}
};

class ITableViewDelegate {
 public:
  virtual ~ITableViewDelegate() = default;
  virtual double HeightForRow(TableView&, IndexPath) { return TableViewCell::kDefaultHeight; }
  virtual void DidSelectRow(TableView&, IndexPath) {}
  virtual CellEditingStyle EditingStyleForRow(TableView&, IndexPath) { return CellEditingStyle::Delete; }
};

class TableView : public ScrollView {
 public:
  using ScrollView::ScrollView;

  ITableViewDataSource* DataSource() const { return data_source_; }
  void SetDataSource(ITableViewDataSource* source) { data_source_ = source; }
  ITableViewDelegate* Delegate() const { return delegate_; }
  void SetDelegate(ITableViewDelegate* delegate) { delegate_ = delegate; }

  // A recycled cell of that identifier, or null when none is free.
  std::shared_ptr<TableViewCell> DequeueReusableCell(const std::string& identifier);
  // Asks the data source for every row again; the old cells become free for reuse.
  void ReloadData();
  // The data source removed these rows: their cells go, the others stay. The
  // data source's counts must now be the old ones less these rows, else
  // InvalidOperationError (the data and the table disagree).
  void DeleteRows(const std::vector<IndexPath>& rows, bool animated = false);

  int NumberOfSections() const { return static_cast<int>(cells_.size()); }
  int NumberOfRows(int section) const;
  // The cell shown for the row, or null.
  TableViewCell* CellAt(IndexPath path) const;
  std::vector<IndexPath> IndexPathsForRows() const;

  bool Editing() const { return editing_; }
  void SetEditing(bool editing, bool animated = false) {
    editing_ = editing;
    (void)animated;
  }
  std::optional<IndexPath> SelectedRow() const { return selected_; }
  void DeselectRow(IndexPath path, bool animated = false);

  // The user taps a row: it is selected and the delegate hears of it.
  bool SelectRowByUser(IndexPath path);
  // The program chooses a row: it is selected and the delegate is not told.
  // A choice made before the table's first fill holds once that fill shows
  // the row, so a list can choose its row as it loads; a later reload starts
  // with none. A row the filled table does not show is not selected.
  void SelectRow(IndexPath path, bool animated = false);
  // The user swipes a row and taps delete: the data source commits the edit
  // when it allows editing the row.
  bool DeleteRowByUser(IndexPath path);

 private:
  void Recycle(std::vector<std::shared_ptr<TableViewCell>>& cells);
  void Relayout();
  ITableViewDataSource* data_source_ = nullptr;
  ITableViewDelegate* delegate_ = nullptr;
  std::vector<std::vector<std::shared_ptr<TableViewCell>>> cells_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusable_;
  bool editing_ = false;
  std::optional<IndexPath> selected_;
  bool filled_ = false;  // the data source's rows have been asked for once
};

// A controller whose view is a table and which is its data source and delegate.
class TableViewController : public ViewController, public ITableViewDataSource, public ITableViewDelegate {
 public:
  TableViewController() = default;
  explicit TableViewController(std::string interface_name) : ViewController(std::move(interface_name)) {}
  ~TableViewController() override;
  TableView& GetTableView();
  int NumberOfRows(TableView&, int) override { return 0; }
  std::shared_ptr<TableViewCell> CellForRow(TableView&, IndexPath) override { return nullptr; }

 protected:
  void LoadView() override;
  // The first appearance fills the table.
  void ViewWillAppear(bool animated) override;

 private:
  TableView* table_ = nullptr;
  bool loaded_rows_ = false;
};

}  // namespace korvi::ui
