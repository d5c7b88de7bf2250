// The list screen's table: a table view that adds nothing to its base.
#pragma once

#include "platform/ui/TableView.h"

namespace korvi {

class RecentWebConsoleView final : public ui::TableView {
 public:
  using ui::TableView::TableView;
};

}  // namespace korvi
