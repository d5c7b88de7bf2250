// The running sessions: one row per running session, most recent first,
// refreshed whenever the running list changes; a row shows the session's
// screen as a thumbnail when the screen can draw one. Selecting a row pushes
// the running session's screen. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/lists/ListCells.h"
#include "platform/ui/Image.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/TableView.h"

namespace korvi {

class HostSession;
class SessionManager;

// The running list's table.
class RunningSessionsTableView : public ui::TableView {
 public:
  using ui::TableView::TableView;
};

class RunningSessionsViewController : public ui::ViewController,
                                      public ui::ITableViewDataSource,
                                      public ui::ITableViewDelegate {
 public:
  // sessions null: SessionManager::Instance(). Follows the running list from here on.
  explicit RunningSessionsViewController(SessionManager* sessions = nullptr);
  ~RunningSessionsViewController() override;

  const std::vector<std::string>& Keys() const { return keys_; }
  // The MainTableView outlet (null until the view is loaded).
  RunningSessionsTableView* MainTableView() const { return table_.get(); }

  void ViewDidLoad() override;
  void ViewDidAppear(bool animated) override;

  int NumberOfSections(ui::TableView&) override { return 1; }
  int NumberOfRows(ui::TableView& table, int section) override;
  std::shared_ptr<ui::TableViewCell> CellForRow(ui::TableView& table, ui::IndexPath path) override;
  void DidSelectRow(ui::TableView& table, ui::IndexPath path) override;

 protected:
  void LoadView() override;

 private:
  SessionManager& Sessions() const;
  void Reload();

  SessionManager* sessions_;
  std::vector<std::string> keys_;
  std::optional<ui::Image> host_image_;
  std::optional<ui::Image> recording_image_;
  std::shared_ptr<RunningSessionsTableView> table_;
  Subscription changed_;
  Subscription refresh_;
};

}  // namespace korvi
