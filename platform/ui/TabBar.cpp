/*
 * Fits the segments to a list of titles, then sets the selection.
 */
#include "platform/ui/TabBar.h"

namespace korvi::ui {

void TabBar::ShowTabs(const std::vector<std::string>& titles, int selected) {
  bool same = NumberOfSegments() == static_cast<int>(titles.size());
  // Skipped when the counts differ, so titles is not indexed past its end.
  for (int i = 0; same && i < NumberOfSegments(); ++i) same = TitleAt(i) == titles[static_cast<std::size_t>(i)];
  if (!same) {
    RemoveAllSegments();
    for (const auto& title : titles) InsertSegment(title, NumberOfSegments());
  }
  SetSelectedIndex(selected);
}

}  // namespace korvi::ui
