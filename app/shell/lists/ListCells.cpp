/*
 * Builds the list cells' labels and image views, empties them for reuse and lets them go. The base
 * class makes the common outlets, and the derived constructors then add their own through
 * AddLabel. Overrides call the base version first.
 */
#include "app/shell/lists/ListCells.h"

#include "app/shell/lists/ListTexts.h"

namespace korvi {

SessionListCell::SessionListCell(std::string reuseIdentifier) : ui::TableViewCell(std::move(reuseIdentifier)) {
  gateway_ = AddLabel();
  name_ = AddLabel();
  user_ = AddLabel();
  thumbnail_ = std::make_shared<ui::ImageView>();
  ContentView().AddSubview(thumbnail_);
}

std::shared_ptr<ui::Label> SessionListCell::AddLabel() {
  auto label = std::make_shared<ui::Label>();
  ContentView().AddSubview(label);
  return label;
}

// Goes through the setters, which skip released outlets, so a call after ReleaseOutlets does no
// harm.
void SessionListCell::PrepareForReuse() {
  SetGateway({});
  SetName({});
  SetUsername({});
  ClearThumbnail();
}

// Drops the cell's own references; getters then return empty text.
void SessionListCell::ReleaseOutlets() {
  gateway_.reset();
  name_.reset();
  user_.reset();
  thumbnail_.reset();
}

RecentHostsTableViewCell::RecentHostsTableViewCell() : SessionListCell(std::string(list_text::kRecentHostCellId)) {
  protocol_ = AddLabel();
}

void RecentHostsTableViewCell::PrepareForReuse() {
  SessionListCell::PrepareForReuse();
  SetProtocolText({});
}

void RecentHostsTableViewCell::ReleaseOutlets() {
  SessionListCell::ReleaseOutlets();
  protocol_.reset();
}

RecentRecordingsTableViewCell::RecentRecordingsTableViewCell()
    : SessionListCell(std::string(list_text::kRecentRecordingCellId)) {
  length_ = AddLabel();
}

void RecentRecordingsTableViewCell::ReleaseOutlets() {
  SessionListCell::ReleaseOutlets();
  length_.reset();
}

RunningSessionsTableViewCell::RunningSessionsTableViewCell()
    : SessionListCell(std::string(list_text::kRunningSessionCellId)) {
  // Sets a 64 by 64 frame, whose width ThumbnailWidth reads back.
  if (auto* thumbnail = ThumbnailDisplay()) thumbnail->SetFrame({{0, 0}, {kThumbnailWidth, kThumbnailWidth}});
}

}  // namespace korvi
