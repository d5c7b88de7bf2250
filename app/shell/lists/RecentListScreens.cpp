/*
 * Runs the recent lists: the base controller handles the table's questions, and the two subclasses
 * supply keys, cells and the filling of a row. Asking for the row count takes a fresh copy of the
 * keys, and drawing, selecting and deleting all index that copy. Sessions are looked up by key at
 * the moment of use, since one may be gone by then. Tapping a row starts its session and pushes
 * its screen.
 */
#include "app/shell/lists/RecentListScreens.h"

#include "app/shell/lists/ListTexts.h"
#include "app/shell/sessions/HostSession.h"
#include "app/shell/sessions/ScreenController.h"
#include "app/shell/sessions/SessionManager.h"
#include "app/shell/ShellLog.h"
#include "foundation/core/KorviError.h"

namespace korvi {

void PushSessionScreen(ui::ViewController& from, const HostSession& session) {
  if (auto* stack = from.GetNavigationController()) stack->Push(ScreenController(session), true);
}

RecentSessionsTableViewController::RecentSessionsTableViewController(SessionManager* sessions)
    : sessions_(sessions) {}

// Resolved on each call, so the shared instance is not touched until something is needed from it.
SessionManager& RecentSessionsTableViewController::Sessions() const {
  return sessions_ ? *sessions_ : SessionManager::Instance();
}

void RecentSessionsTableViewController::ViewDidLoad() {
  ui::TableViewController::ViewDidLoad();
  // The navigation item's Edit button turns the rows' delete buttons on and off.
  SetBarItems({}, {std::make_shared<ui::BarButtonItem>(ui::BarSystemItem::Edit,
                                                       [this](ui::BarButtonItem&) { EnterEditMode(); })});
  // The callback captures this and so must not run after the controller is gone; refresh_ holds
  // the subscription.
  refresh_ = ui::NotificationCenter::Default().AddObserver(list_text::kRefreshNotification,
                                                           [this](const ui::Notification&) { GetTableView().ReloadData(); });
}

void RecentSessionsTableViewController::ViewDidAppear(bool animated) {
  ui::TableViewController::ViewDidAppear(animated);
  if (auto* stack = GetNavigationController()) stack->SetToolbarHidden(true, animated);
  // Fetches the keys again, because the lists may have changed while another screen was in front.
  GetTableView().ReloadData();
}

void RecentSessionsTableViewController::EnterEditMode() {
  auto& table = GetTableView();
  // Flips the table's own state, so there is no second flag to keep in step.
  table.SetEditing(!table.Editing(), true);
}

int RecentSessionsTableViewController::NumberOfRows(ui::TableView&, int section) {
  if (section != 0) return 0;
  // The one place where keys_ is filled. Row numbers are valid against this copy until the next
  // count, even if the manager's list changes in between.
  keys_ = FetchKeys();
  return static_cast<int>(keys_.size());
}

// Null has two meanings here: the path lies outside the copied keys, or the key no longer leads to
// a session.
std::shared_ptr<HostSession> RecentSessionsTableViewController::SessionAt(ui::IndexPath path) const {
  if (path.section != 0 || path.row < 0 || static_cast<std::size_t>(path.row) >= keys_.size()) return nullptr;
  return Sessions().FindSession(keys_[static_cast<std::size_t>(path.row)]);
}

std::shared_ptr<ui::TableViewCell> RecentSessionsTableViewController::CellForRow(ui::TableView& table,
                                                                                 ui::IndexPath path) {
  if (path.section != 0 || path.row < 0 || static_cast<std::size_t>(path.row) >= keys_.size()) return nullptr;
  std::shared_ptr<ui::TableViewCell> cell = table.DequeueReusableCell(CellIdentifier());
  if (!cell) cell = MakeCell();
  // Fill casts without a check, so a cell of another class must be stopped here; the cast would
  // otherwise be undefined behaviour.
  if (!IsOwnCell(*cell)) throw InvalidCastError("a recent list was handed a cell of another class");
  // A key whose session is gone leaves the cell empty.
  if (auto session = SessionAt(path)) Fill(static_cast<SessionListCell&>(*cell), *session);
  return cell;
}

void RecentSessionsTableViewController::DidSelectRow(ui::TableView&, ui::IndexPath path) {
  // The lists may have changed since the last reload: a row whose session is
  // gone does nothing.
  auto session = SessionAt(path);
  if (!session) return;
  // The local shared pointer keeps the session alive through the start and the push, even if the
  // manager drops it meanwhile.
  session->Start();
  PushSessionScreenOrLog(*this, *session);
}

void PushSessionScreenOrLog(ui::ViewController& from, const HostSession& session) {
  // Covers building the screen as well as pushing it. Exceptions not derived from std::exception
  // still pass through.
  try {
    PushSessionScreen(from, session);
  } catch (const std::exception& e) {
    ShellLog().Error(log_module::kApp, "The session's screen cannot be shown: {0}", e.what());
  }
}

void RecentSessionsTableViewController::CommitEditing(ui::TableView& table, ui::CellEditingStyle style,
                                                      ui::IndexPath path) {
  if (style != ui::CellEditingStyle::Delete) return;
  if (path.section != 0 || path.row < 0 || static_cast<std::size_t>(path.row) >= keys_.size()) return;
  // Removes by key, then reloads so that row numbers and keys agree again. With keys a, b, c,
  // deleting row 1 removes b; after the reload row 1 is c.
  Sessions().RemoveRecent(keys_[static_cast<std::size_t>(path.row)]);
  table.ReloadData();
}

std::vector<std::string> RecentHostsTableViewController::FetchKeys() const { return Sessions().GetHostKeys(); }

const std::string& RecentHostsTableViewController::CellIdentifier() const {
  // Static because a reference is returned and the string must outlive the call.
  static const std::string id(list_text::kRecentHostCellId);
  return id;
}

std::shared_ptr<SessionListCell> RecentHostsTableViewController::MakeCell() const {
  return std::make_shared<RecentHostsTableViewCell>();
}

bool RecentHostsTableViewController::IsOwnCell(const ui::TableViewCell& cell) const {
  // The pointer form of the cast gives null for a foreign class instead of throwing.
  return dynamic_cast<const RecentHostsTableViewCell*>(&cell) != nullptr;
}

void RecentHostsTableViewController::Fill(SessionListCell& cell, const HostSession& session) const {
  // Relies on the IsOwnCell check made in CellForRow before Fill.
  auto& host = static_cast<RecentHostsTableViewCell&>(cell);
  host.SetName(session.DisplayName());
  host.SetGateway(session.Host());
  // Protocol "wss" with port 443 shows as "wss:443".
  host.SetProtocolText(session.Protocol() + std::string(list_text::kProtocolPortSeparator) +
                       std::to_string(session.Port()));
  host.SetUsername(session.UserName());
}

std::vector<std::string> RecentRecordingsTableViewController::FetchKeys() const {
  return Sessions().GetRecordingKeys();
}

const std::string& RecentRecordingsTableViewController::CellIdentifier() const {
  static const std::string id(list_text::kRecentRecordingCellId);
  return id;
}

std::shared_ptr<SessionListCell> RecentRecordingsTableViewController::MakeCell() const {
  return std::make_shared<RecentRecordingsTableViewCell>();
}

bool RecentRecordingsTableViewController::IsOwnCell(const ui::TableViewCell& cell) const {
  return dynamic_cast<const RecentRecordingsTableViewCell*>(&cell) != nullptr;
}

void RecentRecordingsTableViewController::Fill(SessionListCell& cell, const HostSession& session) const {
  // A recording without a display name is listed by its target: an empty name with target "rec7"
  // shows "rec7". Host rows have no such fallback.
  cell.SetName(session.DisplayName().empty() ? session.Target() : session.DisplayName());
  cell.SetGateway(session.Host());
  cell.SetUsername(session.UserName());
}

void RecentRecordingsNavigationController::ViewDidAppear(bool animated) {
  ui::NavigationController::ViewDidAppear(animated);
  SetToolbarHidden(true, animated);
}

}  // namespace korvi
