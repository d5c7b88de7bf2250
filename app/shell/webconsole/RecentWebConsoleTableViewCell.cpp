/*
 * Places the name above the description in the row's content view and manages the accessory, which
 * is swapped whenever the row is filled again; the setters do nothing once the labels are
 * released.
 */
#include "app/shell/webconsole/RecentWebConsoleTableViewCell.h"

namespace korvi {

RecentWebConsoleTableViewCell::RecentWebConsoleTableViewCell(std::string reuseIdentifier)
    : TableViewCell(std::move(reuseIdentifier)),
      name_(std::make_shared<ui::Label>(ui::Rect(15, 4, 240, 22))),
      description_(std::make_shared<ui::Label>(ui::Rect(15, 24, 240, 16))) {
  ContentView().AddSubview(name_);
  ContentView().AddSubview(description_);
}

RecentWebConsoleTableViewCell::~RecentWebConsoleTableViewCell() { ReleaseOutlets(); }

void RecentWebConsoleTableViewCell::SetName(const std::string& name) {
  if (name_) name_->SetText(name);
}

void RecentWebConsoleTableViewCell::SetDescription(const std::string& description) {
  if (description_) description_->SetText(description);
}

void RecentWebConsoleTableViewCell::ReleaseOutlets() {
  // Looping over the addresses lets the members themselves be reset. A second call finds them null
  // and does nothing, so the destructor can call this again.
  for (auto* outlet : {&name_, &description_}) {
    if (*outlet) (*outlet)->RemoveFromSuperview();
    outlet->reset();
  }
}

void RecentWebConsoleTableViewCell::SetAccessoryView(std::shared_ptr<KorviDetailDisclosureView> view) {
  if (accessory_) accessory_->RemoveFromSuperview();
  accessory_ = std::move(view);
  if (accessory_) {
    // Keeps 8 points free at the right: in a row 320 wide, a 54-point accessory is centred at 285
    // and ends at 312.
    accessory_->SetCenter({Frame().Width() - accessory_->Frame().Width() / 2 - 8, Frame().Height() / 2});
    AddSubview(accessory_);
  }
}

// Drops the old accessory so a reused row does not show one made for another entry.
void RecentWebConsoleTableViewCell::PrepareForReuse() { SetAccessoryView(nullptr); }

}  // namespace korvi
