// The marker that shows where a click landed: a small round mark in front of
// the remote screen, transparent until a click flashes it.
#pragma once

#include "platform/ui/View.h"

namespace korvi {

class TouchIndicatorView final : public ui::View {
 public:
  static constexpr double kSize = 16;
  static constexpr double kLineWidth = 1.0;
  // How long a flash takes to fade out, in seconds.
  static constexpr double kFadeSeconds = 1.0;

  TouchIndicatorView();

  // Centres the marker on `center` (its superview's coordinates), shows it
  // fully and lets it fade out. The headless layer has no animation clock:
  // the fade reaches its end on the main loop's next turn.
  void Flash(ui::Point center);
  int Flashes() const { return flashes_; }

 private:
  int flashes_ = 0;
  // Only the latest flash's fade ends the marker's showing.
  unsigned fadeGeneration_ = 0;
};

}  // namespace korvi
