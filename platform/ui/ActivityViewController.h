// The system's share sheet: offers a list of items (files here) to whatever
// the user picks to share them with. On a tablet it shows as a popover
// anchored at a rectangle of the presenting view. Main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/ViewController.h"

namespace korvi::ui {

class ActivityViewController : public ViewController {
 public:
  explicit ActivityViewController(std::vector<std::filesystem::path> items) : items_(std::move(items)) {}

  const std::vector<std::filesystem::path>& Items() const { return items_; }
  // Where the popover points, when it shows as one.
  const std::optional<Rect>& PopoverAnchor() const { return anchor_; }
  void SetPopoverAnchor(Rect anchor) { anchor_ = anchor; }

 private:
  std::vector<std::filesystem::path> items_;
  std::optional<Rect> anchor_;
};

}  // namespace korvi::ui
