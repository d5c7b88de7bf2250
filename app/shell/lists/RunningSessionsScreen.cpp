/*
 * Shows the running sessions in a table that follows the session manager. A change there, a return
 * to the foreground or the screen appearing leads to Reload; the row count then copies the running
 * keys, and cells and taps look their session up through that copy. A row shows a stock image by
 * kind, replaced by the session's own thumbnail when its screen offers one.
 */
#include "app/shell/lists/RunningSessionsScreen.h"

#include "app/shell/lists/ListTexts.h"
#include "app/shell/lists/RecentListScreens.h"
#include "app/shell/sessions/HostSession.h"
#include "app/shell/sessions/ScreenController.h"
#include "app/shell/sessions/SessionManager.h"
#include "foundation/core/KorviError.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/NavigationController.h"

namespace korvi {

RunningSessionsViewController::RunningSessionsViewController(SessionManager* sessions)
    : sessions_(sessions),
      host_image_(ui::Bundle::Main().ImageNamed(std::string(list_text::kHostImageName))),
      recording_image_(ui::Bundle::Main().ImageNamed(std::string(list_text::kRecordingImageName))) {
  // The subscription starts before any view exists, so a change can arrive while table_ is still
  // null; Reload allows for that. Sessions() may be called here because sessions_ is already
  // initialised.
  changed_ = Sessions().Changed.Subscribe([this](const NoArgs&) { Reload(); });
}

RunningSessionsViewController::~RunningSessionsViewController() {
  // Closed first, so no change can call Reload during teardown. The table is shared and may
  // outlive this controller, so its plain pointers back to it are cleared.
  changed_.Close();
  if (table_) {
    table_->SetDataSource(nullptr);
    table_->SetDelegate(nullptr);
  }
}

SessionManager& RunningSessionsViewController::Sessions() const {
  return sessions_ ? *sessions_ : SessionManager::Instance();
}

void RunningSessionsViewController::LoadView() {
  table_ = std::make_shared<RunningSessionsTableView>();
  table_->SetDataSource(this);
  table_->SetDelegate(this);
  SetView(table_);
}

void RunningSessionsViewController::Reload() {
  if (table_) table_->ReloadData();
}

void RunningSessionsViewController::ViewDidLoad() {
  ui::ViewController::ViewDidLoad();
  refresh_ = ui::NotificationCenter::Default().AddObserver(list_text::kRefreshNotification,
                                                           [this](const ui::Notification&) { Reload(); });
}

void RunningSessionsViewController::ViewDidAppear(bool animated) {
  ui::ViewController::ViewDidAppear(animated);
  if (auto* stack = GetNavigationController()) stack->SetToolbarHidden(true, animated);
  Reload();
}

int RunningSessionsViewController::NumberOfRows(ui::TableView&, int section) {
  if (section != 0) return 0;
  // Cells and taps use this copy, so row numbers keep their meaning until the next count.
  keys_ = Sessions().GetRunningKeys();
  return static_cast<int>(keys_.size());
}

std::shared_ptr<ui::TableViewCell> RunningSessionsViewController::CellForRow(ui::TableView& table,
                                                                             ui::IndexPath path) {
  if (path.section != 0 || path.row < 0 || static_cast<std::size_t>(path.row) >= keys_.size()) return nullptr;
  std::shared_ptr<ui::TableViewCell> found = table.DequeueReusableCell(std::string(list_text::kRunningSessionCellId));
  auto cell = found ? std::dynamic_pointer_cast<RunningSessionsTableViewCell>(found)
                    : std::make_shared<RunningSessionsTableViewCell>();
  // A null cell here means a reused one of the wrong class, since a newly made one is never null.
  if (!cell) throw InvalidCastError("the running list was handed a cell of another class");
  auto session = Sessions().FindSession(keys_[static_cast<std::size_t>(path.row)]);
  // The session can end between the count and this call. Just the name is written; the other
  // fields of a reused cell rely on PrepareForReuse having emptied them.
  if (!session) {
    cell->SetName(std::string(list_text::kSessionGonePlaceholder));
    return cell;
  }
  if (session->Kind() == HostSessionKind::Host) {
    cell->SetName(session->DisplayName());
    cell->SetThumbnail(host_image_);
  } else {
    cell->SetName(session->DisplayName().empty() ? session->Target() : session->DisplayName());
    cell->SetThumbnail(recording_image_);
  }
  cell->SetGateway(session->Host());
  cell->SetUsername(session->UserName());
  // The cast gives null both for a session without a screen and for a screen that offers no
  // thumbnails, and the stock image set above then stays.
  if (auto* thumbnails = dynamic_cast<ISessionThumbnail*>(session->Screen().get())) {
    // Asks for an image of the cell's thumbnail width, 64 as laid out; an empty answer also keeps
    // the stock image.
    if (auto image = thumbnails->ThumbnailImage(cell->ThumbnailWidth())) cell->SetThumbnail(image);
  }
  return cell;
}

void RunningSessionsViewController::DidSelectRow(ui::TableView&, ui::IndexPath path) {
  if (path.section != 0 || path.row < 0 || static_cast<std::size_t>(path.row) >= keys_.size()) return;
  // A session that ended since the last reload does nothing.
  auto session = Sessions().FindSession(keys_[static_cast<std::size_t>(path.row)]);
  if (!session) return;
  // Unlike the recent lists, this does not call Start: the rows come from the running keys.
  PushSessionScreenOrLog(*this, *session);
}

}  // namespace korvi
