// The two editable recent lists: recent hosts and recent recordings. Each
// shows one row per key of the session manager's recent list of its kind,
// most recent first, fetched again on every reload; selecting a row starts
// the session (a running one keeps its screen) and pushes its screen; rows
// can be deleted. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/lists/ListCells.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/TableView.h"

namespace korvi {

class HostSession;
class SessionManager;

class RecentSessionsTableViewController : public ui::TableViewController {
 public:
  // sessions null: SessionManager::Instance().
  explicit RecentSessionsTableViewController(SessionManager* sessions);

  const std::vector<std::string>& Keys() const { return keys_; }

  void ViewDidLoad() override;
  void ViewDidAppear(bool animated) override;
  // The EnterEditMode: action: editing on or off.
  void EnterEditMode();

  int NumberOfSections(ui::TableView&) override { return 1; }
  int NumberOfRows(ui::TableView& table, int section) override;
  std::shared_ptr<ui::TableViewCell> CellForRow(ui::TableView& table, ui::IndexPath path) override;
  void DidSelectRow(ui::TableView& table, ui::IndexPath path) override;
  bool CanEditRow(ui::TableView&, ui::IndexPath path) override { return path.section == 0; }
  void CommitEditing(ui::TableView& table, ui::CellEditingStyle style, ui::IndexPath path) override;

 protected:
  SessionManager& Sessions() const;
  virtual std::vector<std::string> FetchKeys() const = 0;
  virtual const std::string& CellIdentifier() const = 0;
  // A new cell of the list's class.
  virtual std::shared_ptr<SessionListCell> MakeCell() const = 0;
  // Fills a cell of the list's class; cell is never another class.
  virtual void Fill(SessionListCell& cell, const HostSession& session) const = 0;
  // Whether cell is of the list's class.
  virtual bool IsOwnCell(const ui::TableViewCell& cell) const = 0;

 private:
  // The session of a row of the kept keys, or null.
  std::shared_ptr<HostSession> SessionAt(ui::IndexPath path) const;

  SessionManager* sessions_;
  std::vector<std::string> keys_;
  Subscription refresh_;
};

class RecentHostsTableViewController : public RecentSessionsTableViewController {
 public:
  explicit RecentHostsTableViewController(SessionManager* sessions = nullptr)
      : RecentSessionsTableViewController(sessions) {}

 protected:
  std::vector<std::string> FetchKeys() const override;
  const std::string& CellIdentifier() const override;
  std::shared_ptr<SessionListCell> MakeCell() const override;
  void Fill(SessionListCell& cell, const HostSession& session) const override;
  bool IsOwnCell(const ui::TableViewCell& cell) const override;
};

class RecentRecordingsTableViewController : public RecentSessionsTableViewController {
 public:
  explicit RecentRecordingsTableViewController(SessionManager* sessions = nullptr)
      : RecentSessionsTableViewController(sessions) {}

 protected:
  std::vector<std::string> FetchKeys() const override;
  const std::string& CellIdentifier() const override;
  std::shared_ptr<SessionListCell> MakeCell() const override;
  void Fill(SessionListCell& cell, const HostSession& session) const override;
  bool IsOwnCell(const ui::TableViewCell& cell) const override;
};

// The stack of the recordings tab: it shows no toolbar.
class RecentRecordingsNavigationController : public ui::NavigationController {
 public:
  using ui::NavigationController::NavigationController;
  void ViewDidAppear(bool animated) override;
};

// Pushes the session's screen on from's navigation stack (animated); does
// nothing when from is on none.
void PushSessionScreen(ui::ViewController& from, const HostSession& session);
// The same from a user's tap: a screen that cannot be shown is logged, not thrown.
void PushSessionScreenOrLog(ui::ViewController& from, const HostSession& session);

}  // namespace korvi
