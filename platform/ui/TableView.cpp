/*
 * Builds a table's rows from its data source, stacks them vertically and carries out selection and
 * deletion. A reload returns the shown cells to a pool keyed by reuse identifier, then asks the
 * source for each row, and the source may draw on that pool while it answers. A deletion by the
 * user goes to the source, which changes its data and has the table drop the cells. The controller
 * at the end makes itself source and delegate and starts a fill at its first appearance.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <set>
#include <string>

#include "foundation/core/KorviError.h"
#include "platform/ui/MainLoop.h"

namespace korvi::ui {

TableViewCell::TableViewCell(std::string reuse_identifier)
    : View(Rect(0, 0, 320, kDefaultHeight)),
      reuse_id_(std::move(reuse_identifier)),
      content_(std::make_shared<View>()),
      text_(std::make_shared<Label>()),
      detail_(std::make_shared<Label>()),
      image_(std::make_shared<ImageView>()) {
  AddSubview(content_);
  content_->AddSubview(image_);
  content_->AddSubview(text_);
  content_->AddSubview(detail_);
}

std::shared_ptr<TableViewCell> TableView::DequeueReusableCell(const std::string& identifier) {
  auto it = reusable_.find(identifier);
  if (it == reusable_.end() || it->second.empty()) return nullptr;
  auto cell = std::move(it->second.back());
  it->second.pop_back();
  cell->PrepareForReuse();
  return cell;
}

void TableView::Recycle(std::vector<std::shared_ptr<TableViewCell>>& cells) {
  for (auto& cell : cells) {
    if (!cell) continue;
    cell->RemoveFromSuperview();
    // A cell with an empty identifier is not pooled; the clear below drops the table's share of
    // it.
    if (!cell->ReuseIdentifier().empty()) reusable_[cell->ReuseIdentifier()].push_back(std::move(cell));
  }
  cells.clear();
}

void TableView::ReloadData() {
  RequireMainThread("TableView::ReloadData");
  // Recycling comes before the source is asked, so CellForRow can reuse these very cells.
  for (auto& section : cells_) Recycle(section);
  cells_.clear();
  // Read before filled_ is set and selected_ cleared: only a choice made ahead of the first fill
  // is carried over.
  const std::optional<IndexPath> chosen = filled_ ? std::nullopt : selected_;
  selected_.reset();
  if (!data_source_) return;
  filled_ = true;
  const int sections = std::max(0, data_source_->NumberOfSections(*this));
  cells_.resize(static_cast<std::size_t>(sections));
  for (int s = 0; s < sections; ++s) {
    const int rows = std::max(0, data_source_->NumberOfRows(*this, s));
    for (int r = 0; r < rows; ++r) {
      auto cell = data_source_->CellForRow(*this, {s, r});
      if (!cell) throw InvalidOperationError("the data source gave no cell for a row");
      AddSubview(cell);
      cells_[static_cast<std::size_t>(s)].push_back(std::move(cell));
    }
  }
  if (chosen && CellAt(*chosen)) selected_ = chosen;
  Relayout();
}

// Rows of all sections share one running offset: three rows of 44 sit at 0, 44 and 88 and give a
// content height of 132. It runs only on reload and deletion, so a new width or row height waits
// for the next one.
void TableView::Relayout() {
  double y = 0;
  const double width = Bounds().Width();
  for (std::size_t s = 0; s < cells_.size(); ++s) {
    for (std::size_t r = 0; r < cells_[s].size(); ++r) {
      const IndexPath path{static_cast<int>(s), static_cast<int>(r)};
      const double h = delegate_ ? delegate_->HeightForRow(*this, path) : TableViewCell::kDefaultHeight;
      cells_[s][r]->SetFrame({0, y, width, h});
      y += h;
    }
  }
  SetContentSize({width, y});
}

void TableView::DeleteRows(const std::vector<IndexPath>& rows, bool) {
  RequireMainThread("TableView::DeleteRows");
  // The set merges duplicate paths, which would spoil the counts below, and sorts by section, then
  // row, for the backward removal.
  const std::set<IndexPath> gone(rows.begin(), rows.end());
  // All checks come before the first removal, so a throw leaves the grid as it was.
  for (const auto& p : gone)
    if (!CellAt(p)) throw InvalidArgumentError("no row " + std::to_string(p.row) + " in section " + std::to_string(p.section));
  const int sections = data_source_ ? data_source_->NumberOfSections(*this) : 0;
  if (sections != NumberOfSections()) throw InvalidOperationError("the data source's sections changed during a row deletion");
  for (int s = 0; s < sections; ++s) {
    const auto removed = std::count_if(gone.begin(), gone.end(), [s](const IndexPath& p) { return p.section == s; });
    // With five rows shown and two removed, the source must already report three.
    if (data_source_->NumberOfRows(*this, s) != NumberOfRows(s) - static_cast<int>(removed))
      throw InvalidOperationError("section " + std::to_string(s) + " has " +
                                  std::to_string(data_source_->NumberOfRows(*this, s)) + " rows after deleting " +
                                  std::to_string(removed) + " of " + std::to_string(NumberOfRows(s)));
  }
  // Remove from the back so the earlier indexes stay valid.
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
    auto& section = cells_[static_cast<std::size_t>(it->section)];
    // This copy keeps the cell alive across the erase, until Recycle has detached it.
    std::vector<std::shared_ptr<TableViewCell>> one{section[static_cast<std::size_t>(it->row)]};
    section.erase(section.begin() + it->row);
    Recycle(one);
  }
  if (selected_ && gone.count(*selected_)) selected_.reset();
  Relayout();
}

int TableView::NumberOfRows(int section) const {
  if (section < 0 || section >= NumberOfSections()) return 0;
  return static_cast<int>(cells_[static_cast<std::size_t>(section)].size());
}

TableViewCell* TableView::CellAt(IndexPath path) const {
  if (path.row < 0 || path.row >= NumberOfRows(path.section)) return nullptr;
  return cells_[static_cast<std::size_t>(path.section)][static_cast<std::size_t>(path.row)].get();
}

std::vector<IndexPath> TableView::IndexPathsForRows() const {
  std::vector<IndexPath> out;
  for (int s = 0; s < NumberOfSections(); ++s)
    for (int r = 0; r < NumberOfRows(s); ++r) out.push_back({s, r});
  return out;
}

void TableView::DeselectRow(IndexPath path, bool) {
  if (selected_ == path) selected_.reset();
}

void TableView::SelectRow(IndexPath path, bool) {
  RequireMainThread("TableView::SelectRow");
  // Before the first fill there are no rows to check against, so the path is stored as is and
  // ReloadData tests it.
  if (!filled_ || CellAt(path)) selected_ = path;
}

bool TableView::SelectRowByUser(IndexPath path) {
  if (!ReachableByUser() || !CellAt(path)) return false;
  selected_ = path;
  if (delegate_) delegate_->DidSelectRow(*this, path);
  return true;
}

bool TableView::DeleteRowByUser(IndexPath path) {
  if (!ReachableByUser() || !CellAt(path) || !data_source_) return false;
  if (!data_source_->CanEditRow(*this, path)) return false;
  if (delegate_ && delegate_->EditingStyleForRow(*this, path) != CellEditingStyle::Delete) return false;
  // No cell is removed here: that is left to the source, and true means only that the edit was
  // handed over.
  data_source_->CommitEditing(*this, CellEditingStyle::Delete, path);
  return true;
}

TableViewController::~TableViewController() {
  if (table_) {
    // Only links that still point here are cut, so a source or delegate set by others stays, and a
    // table that outlives the controller does not call it.
    if (table_->DataSource() == this) table_->SetDataSource(nullptr);
    if (table_->Delegate() == this) table_->SetDelegate(nullptr);
  }
}

void TableViewController::LoadView() {
  if (!InterfaceName().empty()) {
    ViewController::LoadView();
    table_ = dynamic_cast<TableView*>(&GetView());
    if (!table_) throw InvalidOperationError("the interface file of a table controller has no table as its view");
  } else {
    auto table = std::make_shared<TableView>(Device::Current().ScreenBounds());
    table_ = table.get();
    SetView(table);
  }
  table_->SetDataSource(this);
  table_->SetDelegate(this);
}

TableView& TableViewController::GetTableView() {
  // Called for its effect: table_ is null until LoadView has run.
  GetView();
  return *table_;
}

void TableViewController::ViewWillAppear(bool) {
  if (!loaded_rows_) {
    loaded_rows_ = true;
    GetTableView().ReloadData();
  }
}

}  // namespace korvi::ui
