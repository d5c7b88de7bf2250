// The strip of tabs at the bottom of a tab bar controller: one segment per
// tab, titled with the tab's title, the selected segment marking the shown
// tab. It is a segmented control so that any front end that shows segmented
// controls shows the tabs too; the user's tap on a segment is passed to the
// controller through the control's ValueChanged action. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ValueControls.h"

namespace korvi::ui {

class TabBar : public SegmentedControl {
 public:
  static constexpr double kHeight = 49;

  // Makes the segments the given titles, in order, and marks selected
  // (kNoSegment for none). Segments are only rebuilt when the titles changed.
  void ShowTabs(const std::vector<std::string>& titles, int selected);
};

}  // namespace korvi::ui
